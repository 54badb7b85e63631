// A stand-in for the WebView2 runtime's download bootstrapper, which the installer fetches and
// runs when the machine has no runtime. It records how it was started and then installs the
// stand-in runtime per user, the way the real one leaves an installed runtime behind: the
// runtime's files in a version folder, the pv value that installers look for, and the client
// state that the web view's loader reads.
//
// Its environment (inherited through the installer) tells it what to do:
//   LUMIVAR_STANDIN_BOOTSTRAPPER_LOG   file to which its command line is appended, one a line
//   LUMIVAR_STANDIN_RUNTIME            the stand-in runtime's EmbeddedBrowserWebView.dll
//   LUMIVAR_STANDIN_RUNTIME_FOLDER     the folder to install it into, in a version folder of its
//   own LUMIVAR_STANDIN_BOOTSTRAPPER_FAIL  when set: fail with exit code 1 and install nothing
// Exit codes: 0 installed, 1 told to fail, 2 something it needs is missing or could not be done.
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t kVersion[] = L"120.0.6099.71";
constexpr wchar_t kClient[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClientState[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

std::wstring environment(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  if (length == 0 || length >= std::size(value)) return {};
  return std::wstring(value, length);
}

bool append_line(const std::wstring& file, const std::wstring& line) {
  const HANDLE out = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  std::string utf8(WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                       nullptr, 0, nullptr, nullptr),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(),
                      static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8 += '\n';
  DWORD written = 0;
  const bool ok = WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) &&
                  written == utf8.size();
  CloseHandle(out);
  return ok;
}

// The 32-bit view, where the runtime's updater writes.
bool set_value(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                      nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG done =
      RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return done == ERROR_SUCCESS;
}

bool make_folders(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3);; at = path.find(L'\\', at + 1)) {
    const std::wstring part = path.substr(0, at);
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    if (at == std::wstring::npos) return true;
  }
}

}  // namespace

int main() {
  const std::wstring log = environment(L"LUMIVAR_STANDIN_BOOTSTRAPPER_LOG");
  if (log.empty() || !append_line(log, GetCommandLineW())) return 2;
  if (!environment(L"LUMIVAR_STANDIN_BOOTSTRAPPER_FAIL").empty()) return 1;

  const std::wstring runtime = environment(L"LUMIVAR_STANDIN_RUNTIME");
  std::wstring folder = environment(L"LUMIVAR_STANDIN_RUNTIME_FOLDER");
  if (runtime.empty() || folder.size() < 4) return 2;
  if (folder.back() != L'\\') folder += L'\\';
  folder += kVersion;
  const std::wstring libraries = folder + L"\\EBWebView\\x64";
  if (!make_folders(libraries)) return 2;
  if (!CopyFileW(runtime.c_str(), (libraries + L"\\EmbeddedBrowserWebView.dll").c_str(), FALSE))
    return 2;
  if (!set_value(kClientState, L"EBWebView", folder)) return 2;
  if (!set_value(kClient, L"pv", kVersion)) return 2;
  return 0;
}
