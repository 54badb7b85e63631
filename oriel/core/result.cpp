#include "oriel/result.hpp"

#include <cassert>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace oriel {
namespace {

using std::string_view_literals::operator""sv;

// The one table of kind names, in the order of ErrorKind.
constexpr std::pair<ErrorKind, std::string_view> kKindNames[] = {
    {ErrorKind::NoBackend, "NoBackend"sv},
    {ErrorKind::Thread, "ThreadError"sv},
    {ErrorKind::DisplayUnavailable, "DisplayUnavailable"sv},
    {ErrorKind::Window, "WindowError"sv},
    {ErrorKind::DuplicateLabel, "DuplicateLabel"sv},
    {ErrorKind::WindowNotFound, "WindowNotFound"sv},
    {ErrorKind::WindowClosed, "WindowClosed"sv},
    {ErrorKind::UnknownQuery, "UnknownQuery"sv},
    {ErrorKind::Timeout, "Timeout"sv},
    {ErrorKind::LoopEnded, "LoopEnded"sv},
    {ErrorKind::WebViewCreation, "WebViewCreation"sv},
    {ErrorKind::WebEngine, "WebView2Error"sv},
    {ErrorKind::Script, "ScriptError"sv},
    {ErrorKind::Unsupported, "Unsupported"sv},
    {ErrorKind::Profile, "ProfileError"sv},
    {ErrorKind::Io, "Io"sv},
    {ErrorKind::Url, "UrlError"sv},
    {ErrorKind::SemVer, "SemVerError"sv},
    {ErrorKind::Regex, "RegexError"sv},
    {ErrorKind::Json, "JsonError"sv},
    {ErrorKind::InvalidArgs, "InvalidArgs"sv},
    {ErrorKind::Group, "GroupError"sv},
};

// Every kind at its own place, each with a name of its own: two kinds of one name could not be
// told apart in a report.
constexpr bool one_name_per_kind() {
  if (std::size(kKindNames) != kErrorKindCount) return false;
  for (std::size_t i = 0; i < std::size(kKindNames); ++i) {
    if (kKindNames[i].first != static_cast<ErrorKind>(i) || kKindNames[i].second.empty())
      return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kKindNames[j].second == kKindNames[i].second) return false;
    }
  }
  return true;
}
static_assert(one_name_per_kind(), "every error kind needs a distinct name, in ErrorKind's order");

}  // namespace

std::string_view kind_name(ErrorKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  assert(index < std::size(kKindNames));
  return kKindNames[index].second;
}

std::string Error::debug() const {
  // The message is rendered as a quoted, escaped string so a report stays on one line.
  return std::string(kind_name(kind)) + "(" +
         nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ")";
}

}  // namespace oriel
