// UTF-8 and UTF-16 conversion, as ICU's ustring.h describes it.
#include "icu_double.hpp"

namespace icu_double {

// An unpaired surrogate passes through as its own value, which leaves the decision to the caller.
// length must be the real count: a negative one gives an empty result.
std::vector<char32_t> code_points(const UChar* text, int32_t length) {
  std::vector<char32_t> out;
  for (int32_t i = 0; i < length; ++i) {
    const char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i skips the
      // low half.
      out.push_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

// A null source is accepted only with length 0, and a null destination only with capacity 0. A
// negative subchar passes, as it means that ill-formed input is an error.
bool bad_arguments(const void* src, int32_t src_length, const void* dest, int32_t capacity,
                   UChar32 subchar) {
  return (src == nullptr && src_length != 0) || src_length < -1 || capacity < 0 ||
         (dest == nullptr && capacity > 0) || subchar > 0x10FFFF ||
         (subchar >= 0xD800 && subchar <= 0xDFFF);
}

// Decodes one UTF-8 sequence at `i`; on an ill-formed sequence returns -1 and advances over its
// maximal subpart only (the rule ICU follows for substitution).
int32_t next_utf8(const unsigned char* s, int32_t length, int32_t& i) {
  // Needs i < length on entry. The lead byte is always consumed, so a caller's loop advances even
  // on bad input.
  const unsigned char lead = s[i++];
  if (lead < 0x80) return lead;
  int needed;
  unsigned char low = 0x80, high = 0xBF;
  int32_t c;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    c = lead & 0x0F;
    // These limits narrow the second byte only: after E0 and F0 they exclude overlong forms, after
    // ED the surrogates, and after F4 values above 0x10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int k = 0; k < needed; ++k) {
    // The offending byte stays unread. E2 82 41 returns -1 with i at 2, and the next call decodes
    // 41 as 'A'.
    if (i >= length || s[i] < low || s[i] > high) return -1;
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    c = (c << 6) | (s[i] & 0x3F);
    ++i;
    low = 0x80;
    high = 0xBF;
  }
  return c;
}

void append_utf16(std::u16string& out, int32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // Reverses code_points(): 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give D83D and
    // whose lower ten bits 0x200 give DE00.
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace
}  // namespace icu_double

using namespace icu_double;

// Converts into a local string first and lets finish() deliver it, so an error on the way leaves
// dest, dest_length and substitutions unwritten.
U_CAPI UChar* U_EXPORT2 u_strFromUTF8WithSub(UChar* dest, int32_t capacity, int32_t* dest_length,
                                             const char* src, int32_t src_length, UChar32 subchar,
                                             int32_t* substitutions, UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return nullptr;
  if (bad_arguments(src, src_length, dest, capacity, subchar)) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  if (src_length < 0)
    src_length = s ? static_cast<int32_t>(std::char_traits<char>::length(src)) : 0;
  std::u16string out;
  int32_t replaced = 0;
  for (int32_t i = 0; i < src_length;) {
    int32_t c = next_utf8(s, src_length, i);
    if (c < 0) {
      // A negative subchar, which u_strFromUTF8 passes as U_SENTINEL, turns the first ill-formed
      // sequence into a failure.
      if (subchar < 0) {
        *status = U_INVALID_CHAR_FOUND;
        return nullptr;
      }
      c = subchar;
      ++replaced;
    }
    append_utf16(out, c);
  }
  if (substitutions) *substitutions = replaced;
  const int32_t length = finish(out, reinterpret_cast<char16_t*>(dest), capacity, status);
  if (dest_length) *dest_length = length;
  return dest;
}

U_CAPI UChar* U_EXPORT2 u_strFromUTF8(UChar* dest, int32_t capacity, int32_t* dest_length,
                                      const char* src, int32_t src_length, UErrorCode* status) {
  return u_strFromUTF8WithSub(dest, capacity, dest_length, src, src_length, U_SENTINEL, nullptr,
                              status);
}

U_CAPI char* U_EXPORT2 u_strToUTF8WithSub(char* dest, int32_t capacity, int32_t* dest_length,
                                          const UChar* src, int32_t src_length, UChar32 subchar,
                                          int32_t* substitutions, UErrorCode* status) {
  if (status == nullptr || U_FAILURE(*status)) return nullptr;
  if (bad_arguments(src, src_length, dest, capacity, subchar)) {
    *status = U_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  if (src_length < 0) {
    src_length = 0;
    while (src && src[src_length] != 0) ++src_length;
  }
  std::string out;
  int32_t replaced = 0;
  for (char32_t c : code_points(src, src_length)) {
    // code_points() has already joined the valid pairs, so a surrogate seen here is unpaired and
    // has no UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (subchar < 0) {
        *status = U_INVALID_CHAR_FOUND;
        return nullptr;
      }
      c = static_cast<char32_t>(subchar);
      ++replaced;
    }
    append_utf8(out, c);
  }
  if (substitutions) *substitutions = replaced;
  const int32_t length = finish(out, dest, capacity, status);
  if (dest_length) *dest_length = length;
  return dest;
}

U_CAPI char* U_EXPORT2 u_strToUTF8(char* dest, int32_t capacity, int32_t* dest_length,
                                   const UChar* src, int32_t src_length, UErrorCode* status) {
  return u_strToUTF8WithSub(dest, capacity, dest_length, src, src_length, U_SENTINEL, nullptr,
                            status);
}
