// UTS #46 IDNA for the double. ASCII hosts are processed as the standard says (lower-casing,
// label checks, Punycode labels decoded and checked for failure); other code points are only
// lower-cased by the system and Punycode-encoded, with no UTS #46 mapping, normalisation or
// validity table. The joiner check (CheckJoiners) knows the viramas of the main Indic blocks but
// not the joining-type context, and labels are limited to 1000 code points as in ICU. Tests of
// international hosts need the real library.
#include <windows.h>

#include <cwctype>

#include "icu_double.hpp"

// Converts a host name between its Unicode and Punycode forms one label at a time. Both public
// conversions go through process, which decodes the UTF-8, maps each code point, splits at the
// dots, checks each label and joins the written labels again. Faults in the name collect as bits
// in info->errors while the conversion carries on; bad arguments and overlong labels end it
// through the status. The handle holds nothing but the option bits and is only read during a
// conversion. It is allocated by uidna_openUTS46 and freed by uidna_close.
struct UIDNA {
  uint32_t options;
};

namespace {

constexpr int kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72;
constexpr char32_t kInitialN = 128;

// Picks the bias for the next number from the size of the last delta, so that typical deltas need
// few digits. The first delta is damped much harder: adapt(745, 6, true) makes 745 / 700 = 1, adds
// 1 / 6 = 0 and returns 36 * 1 / 39 = 0.
int adapt(int delta, int points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  int k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

// Expects 0 to 35: 0 gives a, 25 gives z, 26 gives 0 and 35 gives 9.
char digit_char(int d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); }

// Appends to out the ASCII characters, a hyphen if there were any, and then one variable-length
// number for each other code point, in ascending order of value. The caller adds the "xn--"
// prefix.
bool punycode_encode(const std::u32string& input, std::string& out) {
  char32_t n = kInitialN;
  long long delta = 0;
  int bias = kInitialBias;
  std::size_t handled = 0;
  for (char32_t c : input) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++handled;
    }
  }
  const std::size_t basic = handled;
  if (basic > 0) out.push_back('-');
  while (handled < input.size()) {
    // One past the highest code point, so any code point still to be written is smaller.
    char32_t m = 0x10FFFF + 1;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    // Steps over all insert positions for the values between n and m. For "bücher" five letters
    // are done, so this adds (252 - 128) * 6 = 744. The product is formed in long long so that it
    // can be tested against the 32-bit limit.
    delta += static_cast<long long>(m - n) * static_cast<long long>(handled + 1);
    if (delta > 0x7FFFFFFF) return false;
    n = m;
    for (char32_t c : input) {
      // Each smaller code point is one more position passed; the b before ü raises 744 to 745.
      if (c < n) ++delta;
      if (c == n) {
        long long q = delta;
        // Writes delta with the low digits first; a digit below its threshold t ends the number.
        // With bias 72, 745 gives digits 10, 21 and 0, so "bücher" becomes "bcher-kva".
        for (int k = kBase;; k += kBase) {
          const int t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
          if (q < t) break;
          out.push_back(digit_char(static_cast<int>(t + (q - t) % (kBase - t))));
          q = (q - t) / (kBase - t);
        }
        out.push_back(digit_char(static_cast<int>(q)));
        bias = adapt(static_cast<int>(delta), static_cast<int>(handled + 1), handled == basic);
        delta = 0;
        ++handled;
      }
    }
    // Moves on to the next code point value, with positions counted from the start of the text
    // again.
    ++delta;
    ++n;
  }
  return true;
}

// Undoes punycode_encode on the part after "xn--". On false, out may be partly filled, so the
// caller must not use it.
bool punycode_decode(const std::string& input, std::u32string& out) {
  out.clear();
  // The last hyphen is the separator, since earlier ones belong to the literal text and digits
  // never contain one.
  const std::size_t dash = input.rfind('-');
  std::size_t at = 0;
  if (dash != std::string::npos) {
    for (std::size_t i = 0; i < dash; ++i) out.push_back(static_cast<unsigned char>(input[i]));
    at = dash + 1;
  }
  char32_t n = kInitialN;
  long long i = 0;
  int bias = kInitialBias;
  while (at < input.size()) {
    const long long old = i;
    long long w = 1;
    for (int k = kBase;; k += kBase) {
      // The input ended in the middle of a number.
      if (at >= input.size()) return false;
      const char c = input[at++];
      int d;
      if (c >= 'a' && c <= 'z')
        d = c - 'a';
      else if (c >= 'A' && c <= 'Z')
        d = c - 'A';
      else if (c >= '0' && c <= '9')
        d = c - '0' + 26;
      else
        return false;
      i += d * w;
      // Keeps i within 32 bits, so that the next product fits long long and the difference passed
      // to adapt fits int.
      if (i > 0x7FFFFFFF) return false;
      const int t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      if (d < t) break;
      w *= kBase - t;
      if (w > 0x7FFFFFFF) return false;
    }
    // One i holds both value and position. For "bcher-kva" i is 745 and count is 6, so n rises by
    // 124 to 252 and the remainder 1 puts ü after the b.
    const auto count = static_cast<long long>(out.size()) + 1;
    bias = adapt(static_cast<int>(i - old), static_cast<int>(count), old == 0);
    n += static_cast<char32_t>(i / count);
    i %= count;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return false;
    out.insert(out.begin() + i, n);
    // The next number counts from just behind the inserted code point.
    ++i;
  }
  return true;
}

// Converts twice, first for the length and then into a buffer of that size. Malformed bytes do not
// stop it: they become U+FFFD and set UIDNA_ERROR_DISALLOWED.
std::u32string decode_utf8(const char* s, int32_t length, uint32_t& errors) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = 0;
  u_strFromUTF8WithSub(nullptr, 0, &units, s, length, 0xFFFD, nullptr, &status);
  std::u16string utf16(static_cast<std::size_t>(units) + 1, u'\0');
  // The first call leaves an overflow error by design, and the second would do nothing if it
  // stayed.
  status = U_ZERO_ERROR;
  int32_t replaced = 0;
  u_strFromUTF8WithSub(utf16.data(), units + 1, &units, s, length, 0xFFFD, &replaced, &status);
  if (replaced > 0) errors |= UIDNA_ERROR_DISALLOWED;
  const auto points = icu_double::code_points(utf16.data(), units);
  return {points.begin(), points.end()};
}

std::string encode_utf8(const std::u32string& text) {
  std::u16string utf16;
  for (char32_t c : text) {
    if (c < 0x10000) {
      utf16.push_back(static_cast<char16_t>(c));
    } else {
      // Splits a code point above U+FFFF into a surrogate pair; U+1F600 leaves 0xF600, which gives
      // D83D and DE00.
      utf16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      utf16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8WithSub(nullptr, 0, &length, utf16.data(), static_cast<int32_t>(utf16.size()), 0xFFFD,
                     nullptr, &status);
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), length + 1, &length, utf16.data(),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// ICU converts Punycode labels of up to this many code points.
constexpr std::size_t kMaxLabelCodePoints = 1000;

// Tells whether the code point before i is a virama, the context that permits a joiner.
bool after_virama(const std::u32string& label, std::size_t i) {
  if (i == 0) return false;
  const char32_t p = label[i - 1];
  // The Indic blocks are 0x80 apart with the virama at the same offset, so U+094D and U+09CD both
  // pass the mask. U+0DCA sits at another offset and is named separately.
  return (p >= 0x0900 && p <= 0x0DFF && (p & 0x7F) == 0x4D) || p == 0x0DCA || p == 0x1039 ||
         p == 0x17D2;
}

// Runs before the name is split, so the ideographic and fullwidth full stops separate labels just
// as a plain dot does. Code points above U+FFFF stay unchanged, as wint_t has 16 bits on Windows.
char32_t map(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c == 0x3002 || c == 0xFF0E || c == 0xFF61) return U'.';
  if (c >= 0x80 && c <= 0xFFFF) return static_cast<char32_t>(std::towlower(static_cast<wint_t>(c)));
  return c;
}

int32_t process(const UIDNA* idna, const char* name, int32_t length, char* dest, int32_t capacity,
                UIDNAInfo* info, UErrorCode* status, bool to_ascii) {
  if (status == nullptr || U_FAILURE(*status)) return 0;
  if (idna == nullptr || (name == nullptr && length != 0) || length < -1 || capacity < 0 ||
      (dest == nullptr && capacity > 0) || info == nullptr ||
      info->size < static_cast<int16_t>(sizeof(UIDNAInfo))) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
  }
  // Only -1 gets this far as a negative length, and it means a terminated string.
  if (length < 0) length = static_cast<int32_t>(std::char_traits<char>::length(name));
  uint32_t errors = 0;
  std::u32string mapped = decode_utf8(name, length, errors);
  for (char32_t& c : mapped) c = map(c);

  std::string out;
  std::size_t begin = 0;
  const bool std3 = (idna->options & UIDNA_USE_STD3_RULES) != 0;
  while (true) {
    const std::size_t dot = mapped.find(U'.', begin);
    std::u32string label =
        mapped.substr(begin, dot == std::u32string::npos ? std::u32string::npos : dot - begin);
    const bool last = dot == std::u32string::npos;
    if (label.empty()) {
      // An empty last label is the root dot and allowed, as in "example.com."; with begin still 0
      // the whole name is empty, which is an error.
      if (!last || begin == 0) errors |= UIDNA_ERROR_EMPTY_LABEL;
    } else {
      // The checks below look at this form, which is the decoded one for a Punycode label, while
      // label keeps the mapped input.
      std::u32string unicode = label;
      bool ascii = true;
      for (char32_t c : label) ascii = ascii && c < 0x80;
      if (ascii && label.size() >= 4 && label.compare(0, 4, U"xn--") == 0) {
        std::string rest;
        for (std::size_t i = 4; i < label.size(); ++i) rest.push_back(static_cast<char>(label[i]));
        if (rest.empty() || !punycode_decode(rest, unicode)) {
          errors |= UIDNA_ERROR_PUNYCODE;
          // Drops what the failed decoding left behind, so the checks run on the label as given.
          unicode = label;
        }
      }
      if (unicode.front() == U'-') errors |= UIDNA_ERROR_LEADING_HYPHEN;
      if (unicode.back() == U'-') errors |= UIDNA_ERROR_TRAILING_HYPHEN;
      if (unicode.size() >= 4 && unicode[2] == U'-' && unicode[3] == U'-')
        errors |= UIDNA_ERROR_HYPHEN_3_4;
      if (idna->options & UIDNA_CHECK_CONTEXTJ) {
        for (std::size_t i = 0; i < unicode.size(); ++i) {
          if ((unicode[i] == 0x200C || unicode[i] == 0x200D) && !after_virama(unicode, i)) {
            errors |= UIDNA_ERROR_CONTEXTJ;
          }
        }
      }
      // Gives up on the whole name, leaving dest and info untouched.
      if (!ascii && unicode.size() > kMaxLabelCodePoints) {
        *status = U_INPUT_TOO_LONG_ERROR;
        return 0;
      }
      for (char32_t c : unicode) {
        if (c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF)) errors |= UIDNA_ERROR_DISALLOWED;
        if (std3 && c < 0x80 &&
            !((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-')) {
          errors |= UIDNA_ERROR_DISALLOWED;
        }
      }
      std::string written;
      if (!to_ascii) {
        written = encode_utf8(unicode);
      } else if (ascii) {
        // A valid Punycode label is also copied from the mapped input and not encoded again; its
        // decoded form served the checks alone.
        for (char32_t c : label) written.push_back(static_cast<char>(c));
      } else {
        std::string encoded;
        if (!punycode_encode(unicode, encoded)) errors |= UIDNA_ERROR_PUNYCODE;
        written = "xn--" + encoded;
      }
      // The limit applies to the written form, so the four characters of "xn--" count towards the
      // 63.
      if (to_ascii && written.size() > 63) errors |= UIDNA_ERROR_LABEL_TOO_LONG;
      out += written;
    }
    if (last) break;
    out.push_back('.');
    begin = dot + 1;
  }
  if (to_ascii) {
    // A trailing root dot may bring the name to 254 characters.
    const std::size_t limit = !out.empty() && out.back() == '.' ? 254 : 253;
    if (out.size() > limit) errors |= UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  }
  info->isTransitionalDifferent = false;
  info->errors = errors;
  // The result is the full length even if dest is too small, so callers can ask for the size
  // first.
  return icu_double::finish(out, dest, capacity, status);
}

}  // namespace

U_CAPI UIDNA* U_EXPORT2 uidna_openUTS46(uint32_t options, UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return nullptr;
  return new UIDNA{options};
}

U_CAPI void U_EXPORT2 uidna_close(UIDNA* idna) { delete idna; }

U_CAPI int32_t U_EXPORT2 uidna_nameToASCII_UTF8(const UIDNA* idna, const char* name, int32_t length,
                                                char* dest, int32_t capacity, UIDNAInfo* info,
                                                UErrorCode* status) {
  return process(idna, name, length, dest, capacity, info, status, true);
}

U_CAPI int32_t U_EXPORT2 uidna_nameToUnicodeUTF8(const UIDNA* idna, const char* name,
                                                 int32_t length, char* dest, int32_t capacity,
                                                 UIDNAInfo* info, UErrorCode* status) {
  return process(idna, name, length, dest, capacity, info, status, false);
}
