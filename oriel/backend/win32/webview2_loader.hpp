#pragma once
// Our own loader of the WebView2 runtime: honours the documented overrides (environment
// variables, then policy values of the local machine and then of the current user), finds the
// installed runtime per channel, loads its client library and asks it for an environment.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "webview2_abi.hpp"

namespace oriel::win32 {

struct EnvironmentRequest {
  std::optional<std::filesystem::path> user_data_folder;  // none: the runtime's default
  std::wstring language;                                  // a locale name
  std::wstring browser_arguments;
};

// Starts creating an environment; the handler is called on this thread's message loop, at most
// once. The runtime is the first usable one: a fixed folder (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER or
// its policy; its client library must open, or nothing starts), else the registered runtimes by
// channel, the local machine's before the current user's, passing over those whose client library
// is missing or cannot be opened. A failure that comes at once (no runtime, a library that does
// not load or has no entry) is tried once more before it is returned, after writing the loader's
// lines to the debugger output; the handler is then never called. A creation that completes with
// a failure is tried once more before the handler hears of it.
HRESULT create_environment(const EnvironmentRequest& request,
                           webview2::EnvironmentCompletedHandler* handler);

// The version text of the runtime that create_environment would start: a registered runtime's
// from its folder's name; a fixed folder's client library's ProductVersion from its version
// resource (US English, Unicode), HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND) when it has
// none. Else the search's failure.
using BrowserVersion = std::variant<std::wstring, HRESULT>;
BrowserVersion available_browser_version();

// How a registry value is read: as text only, or a REG_DWORD too (as its decimal number).
enum class RegistryValue { text, text_or_number };

// Where a setting's override comes from, as the loader reads it: the environment variable
// WEBVIEW2_<NAME> unless it is empty, else the policy value
// Software\Policies\Microsoft\Edge\WebView2\<Setting>.
std::optional<std::wstring> loader_override(const wchar_t* variable, const wchar_t* policy,
                                            bool any_application,
                                            RegistryValue kind = RegistryValue::text_or_number);

// An environment options object of our own (one reference, for the caller). A string not given
// reads as null, as one never set on the runtime's own object.
IUnknown* make_environment_options(std::optional<std::wstring> language,
                                   std::optional<std::wstring> arguments);

// A version text, read loosely (each of four dot-separated parts by its leading digits, a missing
// or digitless part as 0), compared with a minimum; exposed for tests.
bool version_at_least(const std::wstring& version, const int (&minimum)[4]);

}  // namespace oriel::win32
