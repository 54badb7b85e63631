// Character properties for the double, from the system's own classification (Basic
// Multilingual Plane only; other code points read as unassigned). Of the binary properties
// only Alphabetic and White_Space are known; every other one reads as false.
#include <windows.h>

#include "icu_double.hpp"

#include <unicode/uchar.h>

namespace {

WORD ctype(UChar32 c, DWORD which) {
  if (c < 0 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  const wchar_t unit = static_cast<wchar_t>(c);
  WORD type = 0;
  GetStringTypeW(which, &unit, 1, &type);
  return type;
}

}  // namespace

U_CAPI int8_t U_EXPORT2 u_charType(UChar32 c) {
  const WORD c1 = ctype(c, CT_CTYPE1);
  const WORD c3 = ctype(c, CT_CTYPE3);
  if (c1 & C1_UPPER) return U_UPPERCASE_LETTER;
  if (c1 & C1_LOWER) return U_LOWERCASE_LETTER;
  if (c3 & C3_NONSPACING) return U_NON_SPACING_MARK;
  if (c1 & C1_ALPHA) return U_OTHER_LETTER;
  if (c1 & C1_DIGIT) return U_DECIMAL_DIGIT_NUMBER;
  if (c1 & C1_CNTRL) return U_CONTROL_CHAR;
  if (c1 & C1_SPACE) return U_SPACE_SEPARATOR;
  if (c1 & C1_PUNCT) return (c3 & C3_SYMBOL) ? U_MATH_SYMBOL : U_OTHER_PUNCTUATION;
  return U_UNASSIGNED;
}

U_CAPI UBool U_EXPORT2 u_hasBinaryProperty(UChar32 c, UProperty which) {
  switch (which) {
    case UCHAR_ALPHABETIC:
      return (ctype(c, CT_CTYPE1) & C1_ALPHA) != 0 && !(ctype(c, CT_CTYPE1) & C1_DIGIT);
    case UCHAR_WHITE_SPACE:
      return (ctype(c, CT_CTYPE1) & C1_SPACE) != 0 || c == 0x85;
    default:
      return false;
  }
}
