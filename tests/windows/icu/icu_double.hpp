#pragma once
// A test double of the system's icu.dll for running the Windows build's tests under Wine, which
// ships no ICU. It implements, with ICU's own declarations, the C entry points that the core
// imports, far enough for the tests:
//   - UTF-8 <-> UTF-16 conversion, complete (maximal subparts replaced, preflighting, warnings);
//   - regular expressions: a backtracking matcher for a subset (see regex.cpp);
//   - character properties: the general category and Alphabetic, from the system's tables;
//   - UTS #46 IDNA: ASCII hosts exactly; other hosts only lowercased and Punycode-encoded,
//     without UTS #46 mapping or normalisation.
// Anything outside the subset fails with U_UNSUPPORTED_ERROR or U_REGEX_UNIMPLEMENTED, so a test
// that needs the real library fails loudly instead of passing by accident.
#include <unicode/uidna.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <string>
#include <vector>

namespace icu_double {

// Code points of a UTF-16 text, unpaired surrogates kept as they are.
std::vector<char32_t> code_points(const UChar* text, int32_t length);

// Writes `units` to dest the way ICU does: the full length is returned and reported, the
// terminator is added when there is room, overflow and a missing terminator are signalled.
template <class Unit>
int32_t finish(const std::basic_string<Unit>& units, Unit* dest, int32_t capacity,
               UErrorCode* status) {
  const auto length = static_cast<int32_t>(units.size());
  if (length <= capacity) {
    for (int32_t i = 0; i < length; ++i) dest[i] = units[static_cast<std::size_t>(i)];
  }
  if (length < capacity) {
    dest[length] = 0;
    if (*status == U_STRING_NOT_TERMINATED_WARNING) *status = U_ZERO_ERROR;
  } else if (length == capacity) {
    *status = U_STRING_NOT_TERMINATED_WARNING;
  } else {
    *status = U_BUFFER_OVERFLOW_ERROR;
  }
  return length;
}

}  // namespace icu_double
