#include "webview2_loader.hpp"

#include <objbase.h>
#include <shellapi.h>

#include <array>
#include <cwchar>
#include <string>
#include <vector>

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

std::optional<std::wstring> registry_text(HKEY hive, const std::wstring& key, const wchar_t* name, REGSAM extra) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(hive, key.c_str(), 0, KEY_READ | extra, &opened) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<std::wstring> value;
  if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size >= sizeof(wchar_t)) {
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) == ERROR_SUCCESS) {
      text.resize(wcsnlen(text.c_str(), text.size()));
      value = std::move(text);
    }
  } else if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_DWORD) {
    DWORD number = 0;
    size = sizeof number;
    if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) == ERROR_SUCCESS) {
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
  if (auto get = reinterpret_cast<GetAppId>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"shell32.dll"), "GetCurrentProcessExplicitAppUserModelID")))) {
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

void debug_line(const std::string& line) { OutputDebugStringA(("WebView2: " + line + "\n").c_str()); }

}  // namespace

std::optional<std::wstring> loader_override(const wchar_t* variable, const wchar_t* policy, bool any_application) {
  if (auto value = environment_variable(variable)) return value;
  const std::wstring key = std::wstring(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\") + policy;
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

HRESULT create_environment(const EnvironmentRequest& request, webview2::EnvironmentCompletedHandler* handler) {
  // The documented overrides replace what the application passes.
  const auto browser_folder = loader_override(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder", true);
  const auto data_folder = loader_override(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", false);
  const auto channel_preference =
      loader_override(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference", true);

  std::wstring library_path;
  int runtime_type = 0;  // installed runtime
  if (browser_folder && !browser_folder->empty()) {
    std::wstring folder = *browser_folder;
    const bool absolute = (folder.size() >= 2 && folder[1] == L':') || folder.rfind(L"\\\\", 0) == 0;
    if (!absolute) {
      wchar_t path[MAX_PATH * 4];
      const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
      std::wstring exe(path, length);
      folder = exe.substr(0, exe.find_last_of(L"\\/") + 1) + folder;
    }
    if (folder.back() != L'\\') folder += L'\\';
    library_path = folder + kClientLibrary;
    runtime_type = 1;
  } else {
    std::vector<const wchar_t*> channels(kChannels.begin(), kChannels.end());
    if (channel_preference && *channel_preference == L"1") channels.assign(kChannels.rbegin(), kChannels.rend());
    for (const wchar_t* channel : channels) {
      const std::wstring key = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + channel;
      for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        auto folder = registry_text(hive, key, L"EBWebView", KEY_WOW64_32KEY);
        if (!folder || folder->empty()) continue;
        while (!folder->empty() && (folder->back() == L'\\' || folder->back() == L'/')) folder->pop_back();
        const std::wstring version = folder->substr(folder->find_last_of(L"\\/") + 1);
        if (!version_at_least(version, kMinimumVersion)) continue;
        library_path = *folder + L"\\" + kClientLibrary;
        break;
      }
      if (!library_path.empty()) break;
    }
  }
  if (library_path.empty()) {
    debug_line("Failed to find an installed WebView2 runtime or non-stable Microsoft Edge installation.");
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }

  HMODULE library = LoadLibraryExW(library_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) {
    const HRESULT result = HRESULT_FROM_WIN32(GetLastError());
    debug_line("CoreWebView2Environment failed when trying to LoadLibrary: hr=" + hex_result(result) +
               " path=" + narrow(library_path));
    return result;
  }
  auto entry = reinterpret_cast<webview2::CreateEnvironmentInternal>(
      reinterpret_cast<void*>(GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!entry) {
    const HRESULT result = HRESULT_FROM_WIN32(GetLastError());
    debug_line("CoreWebView2Environment failed when trying to call into EmbeddedBrowserWebView.dll. hr=" +
               hex_result(result));
    return result;
  }

  IUnknown* options = make_environment_options(request.language, request.browser_arguments);
  std::wstring user_data;
  if (data_folder && !data_folder->empty()) {
    user_data = *data_folder;
  } else if (request.user_data_folder) {
    user_data = request.user_data_folder->wstring();
  }
  const HRESULT result = entry(TRUE, runtime_type, user_data.empty() ? nullptr : user_data.c_str(), options, handler);
  options->Release();
  if (FAILED(result)) {
    debug_line("CoreWebView2Environment failed when trying to call into EmbeddedBrowserWebView.dll. hr=" +
               hex_result(result));
  }
  return result;
}

}  // namespace oriel::win32
