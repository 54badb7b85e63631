/*
 * Builds the messages that refused or failed calls send to a page, as constants where the wording
 * is fixed and as small functions where a name, address or reason is inserted. The functions only
 * join text: they check nothing and, apart from shortening addresses, insert their arguments as
 * given. Each returns a string of its own, so the views passed in need to live only for the call.
 */
#pragma once
// Every text that a page can receive from the shell, in one table. Placeholders in braces are
// filled by the functions below; nothing else builds a page-visible text.
#include <string>
#include <string_view>

#include "oriel/port/limits.hpp"

namespace oriel::texts {

// Documentation addresses named in refusals.
inline constexpr std::string_view kDocSecurity = "https://oriel.dev/docs/settings/security";
// Named beside kDocSecurity in all three scope texts below.
inline constexpr std::string_view kDocRemoteAccess =
    "https://oriel.dev/docs/settings/remote-bridge-domains";
inline constexpr std::string_view kDocAllowlist = "https://oriel.dev/docs/settings/allowlist";

inline std::string json_error(std::string_view description) {
  // The view is copied into a string first because operator+ does not join a string and a
  // string_view.
  return "JSON error: " + std::string(description);
}

// The scope texts name the page's address, shortened: a page can make its address as long as it
// likes, and every refused call repeats the text.
inline std::string scope_window_and_url(std::string_view label, std::string_view url) {
  // Only the address is shortened; the label is inserted whole.
  return "Scope not defined for window `" + std::string(label) + "` and URL `" +
         limits::shortened(url, limits::kMaxAddressInText) + "`. See " + std::string(kDocSecurity) +
         " and " + std::string(kDocRemoteAccess);
}
inline std::string scope_window(std::string_view label) {
  return "Scope not defined for window `" + std::string(label) + "`. See " +
         std::string(kDocSecurity) + " and " + std::string(kDocRemoteAccess);
}
// Shortens the address to the same limit as scope_window_and_url, so both texts show the same part
// of it.
inline std::string scope_url(std::string_view url) {
  return "Scope not defined for URL `" + limits::shortened(url, limits::kMaxAddressInText) +
         "`. See " + std::string(kDocSecurity) + " and " + std::string(kDocRemoteAccess);
}
inline constexpr std::string_view kNotAllowedByScope = "Not allowed by the scope";
inline std::string plugin_not_found(std::string_view name) {
  return "plugin " + std::string(name) + " not found";
}
inline std::string command_not_found(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

// Takes the group's bare name; the backquotes are added here.
inline std::string module_not_enabled(std::string_view group) {
  return "The `" + std::string(group) +
         "` module is not enabled. You must enable one of its APIs in the allowlist.";
}
inline std::string not_in_allowlist(std::string_view name) {
  return "'" + std::string(name) + "' not in the allowlist (" + std::string(kDocAllowlist) + ")";
}
// Only the name is quoted here; expected is a finished phrase with its own quoting. The name foo
// with the phrase "`a` or `b`" gives: unknown variant `foo`, expected `a` or `b`.
inline std::string unknown_variant(std::string_view name, std::string_view expected) {
  return "unknown variant `" + std::string(name) + "`, expected " + std::string(expected);
}
inline std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}
// Both arguments are phrases inserted as they stand, so the caller words and quotes them.
// invalid_value follows the same rule.
inline std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
inline std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

inline constexpr std::string_view kWebviewNotFound =
    "webview not found: invalid label or it was closed";
// Window queries that the backend could not answer, by the kind of its error.
inline constexpr std::string_view kWindowClosed = "the window has been closed";
inline constexpr std::string_view kUnknownWindowQuery = "unknown window query";
inline constexpr std::string_view kWindowTimedOut = "the window did not answer in time";
inline constexpr std::string_view kShuttingDown = "the application is shutting down";

inline std::string unknown_program(std::string_view with) {
  return "unknown program name: " + std::string(with);
}
// The position is part of the fixed wording; only the pattern at the end varies.
inline std::string shell_scope_failure(std::string_view pattern) {
  return "shell error: failed to open: Scoped command argument at position 0 was found, but failed "
         "regex validation " +
         std::string(pattern);
}
inline std::string shell_io_failure(std::string_view what) {
  return "shell error: failed to open: Scoped shell IO error: " + std::string(what);
}
inline constexpr std::string_view kPathContainsNul = "path contains NUL byte(s)";

// This text and the next list the same characters. Whoever changes which names are accepted has to
// change the matching text too, or the page is told the wrong rule.
inline constexpr std::string_view kInvalidEventName =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";
inline constexpr std::string_view kInvalidWindowLabel =
    "Window label must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

}  // namespace oriel::texts
