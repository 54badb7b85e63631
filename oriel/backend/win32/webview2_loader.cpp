#include "webview2_loader.hpp"

#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <string>
#include <vector>

#include "com.hpp"
#include "text.hpp"

namespace oriel::win32 {
namespace {

// The release channels' client identifiers, in the loader's default search order.
constexpr std::array<const wchar_t*, 5> kChannels = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // Stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Canary
    L"{BE59E8FD-089A-411B-A3B0-051D9E417818}",  // Internal
};
constexpr int kMinimumVersion[4] = {86, 0, 616, 0};
constexpr const wchar_t* kClientLibrary = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring value(length, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), length));
  return value;
}

std::optional<std::wstring> registry_text(HKEY hive, const std::wstring& key, const wchar_t* name,
                                          REGSAM extra) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ | extra, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<std::wstring> value;
  if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(wchar_t)) {
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &size) == ERROR_SUCCESS) {
      text.resize(wcsnlen(text.c_str(), text.size()));
      value = std::move(text);
    }
  } else if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
             type == REG_DWORD) {
    DWORD number = 0;
    size = sizeof number;
    if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) ==
        ERROR_SUCCESS) {
      value = std::to_wstring(number);
    }
  }
  RegCloseKey(opened);
  return value;
}

// The names under which a policy value may be stored for this process: its AppUserModelID,
// else its executable's file name, else "*".
std::vector<std::wstring> application_ids(bool any_application) {
  std::vector<std::wstring> ids;
  using GetAppId = HRESULT(WINAPI*)(PWSTR*);
  if (auto get = reinterpret_cast<GetAppId>(reinterpret_cast<void*>(GetProcAddress(
          GetModuleHandleW(L"shell32.dll"), "GetCurrentProcessExplicitAppUserModelID")))) {
    PWSTR id = nullptr;
    if (SUCCEEDED(get(&id)) && id) ids.emplace_back(id);
    CoTaskMemFree(id);
  }
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  if (length > 0) {
    const std::wstring full(path, length);
    ids.push_back(full.substr(full.find_last_of(L"\\/") + 1));
  }
  if (any_application) ids.emplace_back(L"*");
  return ids;
}

void debug_line(const std::string& line) {
  OutputDebugStringA(("WebView2: " + line + "\n").c_str());
}

// A setting's value read as the loader reads a number: leading blanks, a sign and digits, the
// rest ignored; none when no digit comes.
std::optional<long> leading_number(const std::wstring& text) {
  std::size_t at = 0;
  while (at < text.size() && iswspace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
  if (at >= text.size() || !iswdigit(text[at])) return std::nullopt;
  long value = 0;
  while (at < text.size() && iswdigit(text[at])) {
    value = value * 10 + (text[at++] - L'0');
    if (value > 0xFFFFFF) break;
  }
  return negative ? -value : value;
}

bool is_one(const std::optional<std::wstring>& value) {
  return value && leading_number(*value) == 1L;
}

// The channels to search, in order. WEBVIEW2_RELEASE_CHANNELS (policy ReleaseChannels) lists the
// channels by number, separated by commas; an entry that is no channel's number counts as the
// stable channel. The order is from the most stable, reversed by a search kind of 1; only when no
// search kind is given does a release-channel preference of 1 reverse it.
std::vector<std::size_t> channel_order() {
  std::vector<bool> wanted(kChannels.size(), true);
  if (auto listed = loader_override(L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels", true);
      listed && !listed->empty()) {
    wanted.assign(kChannels.size(), false);
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = listed->find(L',', from);
      const auto number = leading_number(
          listed->substr(from, comma == std::wstring::npos ? std::wstring::npos : comma - from));
      const bool known = number && *number >= 0 && *number < static_cast<long>(kChannels.size());
      wanted[known ? static_cast<std::size_t>(*number) : 0] = true;
      if (comma == std::wstring::npos) break;
      from = comma + 1;
    }
  }
  bool reverse = false;
  if (auto kind = loader_override(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind", true)) {
    reverse = is_one(kind);
  } else {
    reverse = is_one(
        loader_override(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference", true));
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < kChannels.size(); ++i) {
    if (wanted[i]) order.push_back(i);
  }
  if (reverse) std::reverse(order.begin(), order.end());
  return order;
}

// A registered runtime is used only when its client library is there and can be opened: a
// registration whose files are gone (or locked away) gives way to the next one.
bool usable(const std::wstring& library) {
  if (GetFileAttributesW(library.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  HANDLE file = CreateFileW(library.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::wstring executable_folder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  const std::wstring exe(path, length);
  return exe.substr(0, exe.find_last_of(L"\\/") + 1);
}

// Only "X:\..." and "\\..." name a folder on their own; anything else (a drive-relative "X:a"
// included) lies below the executable's folder.
bool absolute_folder(const std::wstring& folder) {
  const auto letter = [](wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
  };
  return (folder.size() >= 3 && letter(folder[0]) && folder[1] == L':' && folder[2] == L'\\') ||
         folder.rfind(L"\\\\", 0) == 0;
}

struct Runtime {
  std::wstring library;  // the client library's full path
  int type = 0;          // 0 the installed runtime, 1 a fixed folder
};

// The runtime to start, or the failure that ends the search.
HRESULT find_runtime(Runtime& found) {
  const auto browser_folder =
      loader_override(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", true);
  if (browser_folder && !browser_folder->empty()) {
    std::wstring folder =
        absolute_folder(*browser_folder) ? *browser_folder : executable_folder() + *browser_folder;
    if (folder.back() != L'\\') folder += L'\\';
    const std::wstring library = folder + kClientLibrary;
    if (GetFileAttributesW(library.c_str()) == INVALID_FILE_ATTRIBUTES) {
      debug_line("Failed to find the WebView2 client dll at: " + narrow(library));
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    found = Runtime{library, 1};
    return S_OK;
  }
  for (const std::size_t channel : channel_order()) {
    const std::wstring key =
        std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kChannels[channel];
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      auto folder = registry_text(hive, key, L"EBWebView", KEY_WOW64_32KEY);
      if (!folder || folder->empty()) continue;
      while (!folder->empty() && (folder->back() == L'\\' || folder->back() == L'/'))
        folder->pop_back();
      const std::wstring version = folder->substr(folder->find_last_of(L"\\/") + 1);
      if (!version_at_least(version, kMinimumVersion)) continue;
      const std::wstring library = *folder + L"\\" + kClientLibrary;
      if (!usable(library)) {
        debug_line("skipped inaccessible " + narrow(library));
        continue;
      }
      found = Runtime{library, 0};
      return S_OK;
    }
  }
  debug_line(
      "Failed to find an installed WebView2 runtime or non-stable Microsoft Edge installation.");
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// Stands between the runtime and the caller's handler: a creation that fails is started once
// more before the failure is passed on, and an environment is handed on only as the interface
// the caller expects.
class RetryingHandler final : public ComObject<webview2::EnvironmentCompletedHandler> {
 public:
  RetryingHandler(webview2::CreateEnvironmentInternal entry, int runtime_type,
                  std::wstring user_data, ComPtr<IUnknown> options,
                  ComPtr<webview2::EnvironmentCompletedHandler> caller)
      : ComObject(webview2::kIID_EnvironmentCompletedHandler),
        entry_(entry),
        runtime_type_(runtime_type),
        user_data_(std::move(user_data)),
        options_(std::move(options)),
        caller_(std::move(caller)) {}

  HRESULT start() {
    return entry_(TRUE, runtime_type_, user_data_.empty() ? nullptr : user_data_.c_str(),
                  options_.get(), this);
  }

  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, webview2::Environment* environment) override {
    if (!caller_) return S_OK;  // answered already
    if (FAILED(result) && !retried_) {
      retried_ = true;
      result = start();
      if (SUCCEEDED(result)) return S_OK;  // the second attempt answers
      debug_line(
          "CoreWebView2Environment failed when trying to call into EmbeddedBrowserWebView.dll. "
          "hr=" +
          hex_result(result));
    }
    ComPtr<webview2::Environment> checked;
    if (SUCCEEDED(result)) {
      result = environment ? environment->QueryInterface(webview2::kIID_Environment,
                                                         reinterpret_cast<void**>(checked.put()))
                           : E_POINTER;
    }
    auto caller = std::move(caller_);
    caller_ = {};
    return caller->Invoke(result, SUCCEEDED(result) ? checked.get() : nullptr);
  }

 private:
  webview2::CreateEnvironmentInternal entry_;
  int runtime_type_;
  std::wstring user_data_;
  ComPtr<IUnknown> options_;
  ComPtr<webview2::EnvironmentCompletedHandler> caller_;
  bool retried_ = false;
};

}  // namespace

std::optional<std::wstring> loader_override(const wchar_t* variable, const wchar_t* policy,
                                            bool any_application) {
  if (auto value = environment_variable(variable)) return value;
  const std::wstring key =
      std::wstring(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\") + policy;
  const auto ids = application_ids(any_application);
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const auto& id : ids) {
      if (auto value = registry_text(hive, key, id.c_str(), 0)) return value;
    }
  }
  return std::nullopt;
}

bool version_at_least(const std::wstring& version, const int (&minimum)[4]) {
  int parts[4] = {0, 0, 0, 0};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= version.size() || !iswdigit(version[at])) return false;
    long long value = 0;
    while (at < version.size() && iswdigit(version[at])) {
      value = value * 10 + (version[at++] - L'0');
      if (value > 0x7FFFFFFF) return false;
    }
    parts[i] = static_cast<int>(value);
    if (i < 3) {
      if (at >= version.size() || version[at] != L'.') return false;
      ++at;
    }
  }
  if (at != version.size()) return false;
  for (int i = 0; i < 4; ++i) {
    if (parts[i] != minimum[i]) return parts[i] > minimum[i];
  }
  return true;
}

HRESULT create_environment(const EnvironmentRequest& request,
                           webview2::EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  // The documented overrides replace what the application passes.
  const auto data_folder = loader_override(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", false);

  Runtime runtime;
  if (const HRESULT located = find_runtime(runtime); FAILED(located)) return located;

  HMODULE library = LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) {
    const HRESULT result = HRESULT_FROM_WIN32(GetLastError());
    debug_line("CoreWebView2Environment failed when trying to LoadLibrary: hr=" +
               hex_result(result) + " path=" + narrow(runtime.library));
    return result;
  }
  auto entry = reinterpret_cast<webview2::CreateEnvironmentInternal>(reinterpret_cast<void*>(
      GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!entry) {
    const HRESULT result = HRESULT_FROM_WIN32(GetLastError());
    debug_line(
        "CoreWebView2Environment failed when trying to call into EmbeddedBrowserWebView.dll. hr=" +
        hex_result(result));
    return result;
  }

  std::wstring user_data;
  if (data_folder && !data_folder->empty()) {
    user_data = *data_folder;
  } else if (request.user_data_folder) {
    user_data = request.user_data_folder->wstring();
  }
  ComPtr<IUnknown> options(make_environment_options(request.language, request.browser_arguments));
  ComPtr<RetryingHandler> attempt(
      new RetryingHandler(entry, runtime.type, std::move(user_data), options,
                          ComPtr<webview2::EnvironmentCompletedHandler>::retain(handler)));
  const HRESULT result = attempt->start();
  if (FAILED(result)) {
    debug_line(
        "CoreWebView2Environment failed when trying to call into EmbeddedBrowserWebView.dll. hr=" +
        hex_result(result));
  }
  return result;
}

}  // namespace oriel::win32
