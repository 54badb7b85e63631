#pragma once
// Semantic Versioning 2.0.0.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "oriel/result.hpp"

namespace oriel {

struct SemVer {
  // A pre-release identifier is numeric or alphanumeric; numeric ones compare as numbers.
  using Identifier = std::variant<std::uint64_t, std::string>;

  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<Identifier> pre_release;
  std::vector<std::string> build;

  // Failure is an Error of kind ErrorKind::SemVer naming what is wrong and where.
  static Result<SemVer> parse(std::string_view text);

  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

}  // namespace oriel
