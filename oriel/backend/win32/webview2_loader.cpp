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

// A variable that is set but empty counts as unset: the setting's policy is read instead.
std::optional<std::wstring> environment_variable(const wchar_t* name) {
  const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring value(length, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), length));
  if (value.empty()) return std::nullopt;
  return value;
}

// A registry value as text: a string as it is, a REG_DWORD in decimal unless only text is read.
std::optional<std::wstring> registry_text(HKEY hive, const std::wstring& key, const wchar_t* name,
                                          REGSAM extra,
                                          RegistryValue kind = RegistryValue::text_or_number) {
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
  } else if (kind == RegistryValue::text_or_number &&
             RegQueryValueExW(opened, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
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

// The channels to search, in order. WEBVIEW2_RELEASE_CHANNELS (policy ReleaseChannels, read only
// as text: a number stored there is ignored) lists the channels by number, separated by commas; an
// entry that is no channel's number counts as the stable channel. The order is from the most
// stable, reversed by a search kind of 1; only when no search kind is given does a release-channel
// preference of 1 reverse it.
std::vector<std::size_t> channel_order() {
  std::vector<bool> wanted(kChannels.size(), true);
  if (auto listed = loader_override(L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels", true,
                                    RegistryValue::text);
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

// A client library is used only when it is there and can be opened: a registration whose files
// are gone (or locked away) gives way to the next one, and a fixed folder with such a library
// counts as one without it.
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

// A version text read loosely: each of the first four dot-separated pieces counts by its leading
// digits (none: 0), missing pieces count as 0, and whatever follows the digits is ignored.
std::array<long long, 4> loose_version(const std::wstring& text) {
  std::array<long long, 4> parts = {0, 0, 0, 0};
  std::size_t at = 0;
  for (long long& part : parts) {
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
      part = std::min(part * 10 + (text[at] - L'0'), 0x7FFFFFFFLL);
    }
    at = text.find(L'.', at);
    if (at == std::wstring::npos) break;
    ++at;
  }
  return parts;
}

enum class RuntimeKind { installed = 0, fixed_folder = 1 };

struct Runtime {
  std::wstring library;  // the client library's full path
  RuntimeKind kind = RuntimeKind::installed;
  std::wstring version;  // an installed runtime's version text, from its registration
};

// The runtime to start, or the failure that ends the search.
HRESULT find_runtime(Runtime& found) {
  const auto browser_folder =
      loader_override(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", true);
  if (browser_folder && !browser_folder->empty()) {
    // The separator is appended whatever the folder ends with: a doubled one is harmless in a
    // plain path, while one after "\\?\" is taken literally and the library is not found there.
    const std::wstring folder =
        absolute_folder(*browser_folder) ? *browser_folder : executable_folder() + *browser_folder;
    const std::wstring library = folder + L"\\" + kClientLibrary;
    if (!usable(library)) {
      debug_line("Failed to find the WebView2 client dll at: " + narrow(library));
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    found = Runtime{library, RuntimeKind::fixed_folder, {}};
    return S_OK;
  }
  for (const std::size_t channel : channel_order()) {
    const std::wstring key =
        std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kChannels[channel];
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      const auto folder =
          registry_text(hive, key, L"EBWebView", KEY_WOW64_32KEY, RegistryValue::text);
      if (!folder || folder->empty()) continue;
      // The version is the folder's last segment after a backslash, the only separator here: a
      // value that ends in one has an empty version, and one written with slashes reads as no
      // version; both fall below the minimum.
      const std::wstring version = folder->substr(folder->rfind(L'\\') + 1);
      if (!version_at_least(version, kMinimumVersion)) continue;
      const std::wstring library = *folder + L"\\" + kClientLibrary;
      if (!usable(library)) {
        debug_line("skipped inaccessible " + narrow(library));
        continue;
      }
      found = Runtime{library, RuntimeKind::installed, version};
      return S_OK;
    }
  }
  debug_line(
      "Failed to find an installed WebView2 runtime or non-stable Microsoft Edge installation.");
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

// One creation of an environment on behalf of the caller's handler, and the handler that the
// runtime answers. An attempt finds the runtime afresh, loads its client library and calls its
// entry. An attempt that fails at once is made once more before the failure is returned; a
// creation that completes with a failure is attempted once more before the caller hears of it;
// an environment is handed on only as the interface the caller expects, and the caller is
// answered at most once.
class Creation final : public ComObject<webview2::EnvironmentCompletedHandler> {
 public:
  Creation(std::wstring user_data, ComPtr<IUnknown> options,
           ComPtr<webview2::EnvironmentCompletedHandler> caller)
      : ComObject(webview2::kIID_EnvironmentCompletedHandler),
        user_data_(std::move(user_data)),
        options_(std::move(options)),
        caller_(std::move(caller)) {}

  HRESULT start() {
    const HRESULT result = attempt();
    return FAILED(result) ? attempt() : result;
  }

  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, webview2::Environment* environment) override {
    if (!caller_) return S_OK;  // answered already
    if (FAILED(result) && !retried_) {
      retried_ = true;
      result = attempt();
      if (SUCCEEDED(result)) return S_OK;  // the second attempt answers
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
  HRESULT attempt() {
    Runtime runtime;
    if (const HRESULT located = find_runtime(runtime); FAILED(located)) return located;
    HMODULE library =
        LoadLibraryExW(runtime.library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
          "CoreWebView2Environment failed when trying to call into EmbeddedBrowserWebView.dll. "
          "hr=" +
          hex_result(result));
      return result;
    }
    const HRESULT result =
        entry(true, static_cast<int>(runtime.kind),
              user_data_.empty() ? nullptr : user_data_.c_str(), options_.get(), this);
    if (FAILED(result)) {
      debug_line(
          "CoreWebView2Environment failed when trying to call into EmbeddedBrowserWebView.dll. "
          "hr=" +
          hex_result(result));
    }
    // A library that can say when it may be unloaded keeps itself loaded while its objects live:
    // its load is given back. One that cannot stays loaded for the process's life.
    if (GetProcAddress(library, "DllCanUnloadNow")) FreeLibrary(library);
    return result;
  }

  std::wstring user_data_;
  ComPtr<IUnknown> options_;
  ComPtr<webview2::EnvironmentCompletedHandler> caller_;
  bool retried_ = false;
};

// The ProductVersion of a library's version resource (US English, Unicode), or the failure.
BrowserVersion product_version(const std::wstring& library) {
  constexpr HRESULT kNoVersion = HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(library.c_str(), &ignored);
  if (size == 0) return kNoVersion;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(library.c_str(), 0, size, block.data())) return kNoVersion;
  wchar_t* text = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                      reinterpret_cast<void**>(&text), &length) ||
      !text) {
    return kNoVersion;
  }
  return std::wstring(text, wcsnlen(text, length));
}

}  // namespace

std::optional<std::wstring> loader_override(const wchar_t* variable, const wchar_t* policy,
                                            bool any_application, RegistryValue kind) {
  if (auto value = environment_variable(variable)) return value;
  const std::wstring key =
      std::wstring(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\") + policy;
  const auto ids = application_ids(any_application);
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const auto& id : ids) {
      if (auto value = registry_text(hive, key, id.c_str(), 0, kind)) return value;
    }
  }
  return std::nullopt;
}

bool version_at_least(const std::wstring& version, const int (&minimum)[4]) {
  const auto parts = loose_version(version);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] != minimum[i]) return parts[i] > minimum[i];
  }
  return true;
}

HRESULT create_environment(const EnvironmentRequest& request,
                           webview2::EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  // The documented overrides replace what the application passes.
  const auto data_folder = loader_override(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", false);
  std::wstring user_data;
  if (data_folder && !data_folder->empty()) {
    user_data = *data_folder;
  } else if (request.user_data_folder) {
    user_data = request.user_data_folder->wstring();
  }
  ComPtr<IUnknown> options(make_environment_options(request.language, request.browser_arguments));
  ComPtr<Creation> creation(
      new Creation(std::move(user_data), options,
                   ComPtr<webview2::EnvironmentCompletedHandler>::retain(handler)));
  return creation->start();
}

BrowserVersion available_browser_version() {
  Runtime runtime;
  if (const HRESULT located = find_runtime(runtime); FAILED(located)) return located;
  if (runtime.kind == RuntimeKind::fixed_folder) return product_version(runtime.library);
  return runtime.version;
}

}  // namespace oriel::win32
