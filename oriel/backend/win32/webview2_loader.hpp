#pragma once
// Our own loader of the WebView2 runtime: honours the documented overrides (environment
// variables, then policy values of the local machine and then of the current user), finds the
// installed runtime per channel, loads its client library and asks it for an environment.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "webview2_abi.hpp"

namespace oriel::win32 {

struct EnvironmentRequest {
  std::optional<std::filesystem::path> user_data_folder;  // none: the runtime's default
  std::wstring language;                                  // a locale name
  std::wstring browser_arguments;
};

// Starts creating an environment; the handler is called on this thread's message loop. The
// runtime is the first usable one: a fixed folder (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER or its
// policy), else the registered runtimes by channel, the local machine's before the current
// user's, passing over those whose client library is missing or cannot be opened. A creation
// that fails is tried once more before the handler hears of it. Returns a failure result (after
// writing the loader's line to the debugger output) when no runtime can be used; the handler is
// then never called.
HRESULT create_environment(const EnvironmentRequest& request,
                           webview2::EnvironmentCompletedHandler* handler);

// Where a setting's override comes from, as the loader reads it: the environment variable
// WEBVIEW2_<NAME>, else the policy value Software\Policies\Microsoft\Edge\WebView2\<Setting>.
std::optional<std::wstring> loader_override(const wchar_t* variable, const wchar_t* policy,
                                            bool any_application);

// An environment options object of our own (one reference, for the caller). A string not given
// reads as null, as one never set on the runtime's own object.
IUnknown* make_environment_options(std::optional<std::wstring> language,
                                   std::optional<std::wstring> arguments);

// The runtime's version from its folder's last segment, compared with a minimum; exposed for tests.
bool version_at_least(const std::wstring& version, const int (&minimum)[4]);

}  // namespace oriel::win32
