#pragma once
// The pattern an address must match before pages may have the system opener open it.
#include <memory>
#include <string>
#include <string_view>

#include "oriel/result.hpp"

namespace oriel {

class ShellOpenScope {
 public:
  // Compiles the pattern with ICU's regular-expression engine: only the line feed ends ".",
  // "\w" is Unicode's word class. Failure is an Error of kind ErrorKind::Regex.
  static Result<ShellOpenScope> compile(std::string_view pattern);

  // Searches the address for the pattern (anchors in the pattern decide what must match).
  [[nodiscard]] bool matches(std::string_view address) const;

  [[nodiscard]] const std::string& pattern() const { return pattern_; }

  ShellOpenScope(ShellOpenScope&&) noexcept;
  ShellOpenScope& operator=(ShellOpenScope&&) noexcept;
  ~ShellOpenScope();

 private:
  struct Compiled;
  ShellOpenScope(std::string pattern, std::unique_ptr<Compiled> compiled);
  std::string pattern_;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace oriel
