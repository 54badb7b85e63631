#include "oriel/shell_open_scope.hpp"

#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <vector>

namespace oriel {
namespace {

// UTF-8 to UTF-16, invalid sequences replaced by U+FFFD. Only ICU's C API is used so that the
// Windows build can link the system's icu.dll.
std::vector<UChar> to_utf16(std::string_view text) {
  std::vector<UChar> out(text.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

}  // namespace

struct ShellOpenScope::Compiled {
  URegularExpression* regex = nullptr;
  ~Compiled() {
    if (regex) uregex_close(regex);
  }
};

ShellOpenScope::ShellOpenScope(std::string pattern, std::unique_ptr<Compiled> compiled)
    : pattern_(std::move(pattern)), compiled_(std::move(compiled)) {}
ShellOpenScope::ShellOpenScope(ShellOpenScope&&) noexcept = default;
ShellOpenScope& ShellOpenScope::operator=(ShellOpenScope&&) noexcept = default;
ShellOpenScope::~ShellOpenScope() = default;

Result<ShellOpenScope> ShellOpenScope::compile(std::string_view pattern) {
  const std::vector<UChar> source = to_utf16(pattern);
  UParseError where{};
  UErrorCode status = U_ZERO_ERROR;
  auto compiled = std::make_unique<Compiled>();
  compiled->regex = uregex_open(source.data(), static_cast<int32_t>(source.size()),
                                UREGEX_UNIX_LINES, &where, &status);
  if (U_FAILURE(status)) {
    return Error{ErrorKind::Regex, std::string("regex parse error: ") + u_errorName(status) +
                                       " at offset " + std::to_string(where.offset) + " in " +
                                       std::string(pattern)};
  }
  return ShellOpenScope(std::string(pattern), std::move(compiled));
}

bool ShellOpenScope::matches(std::string_view address) const {
  // A compiled expression holds matching state, so each search works on its own clone and the
  // scope stays safe to share between threads.
  UErrorCode status = U_ZERO_ERROR;
  URegularExpression* regex = uregex_clone(compiled_->regex, &status);
  if (U_FAILURE(status)) return false;
  const std::vector<UChar> text = to_utf16(address);
  uregex_setText(regex, text.data(), static_cast<int32_t>(text.size()), &status);
  const bool found = U_SUCCESS(status) && uregex_find(regex, 0, &status) && U_SUCCESS(status);
  uregex_close(regex);
  return found;
}

}  // namespace oriel
