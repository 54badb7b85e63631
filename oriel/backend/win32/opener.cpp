/*
 * Opens an address through the shell and turns a failure into readable text. shell_open widens the
 * address, quotes it in one of two ways depending on whether a program was named, and calls
 * ShellExecuteW. On failure it picks one error code, from the thread's last error or else from the
 * returned result, and system_message words it.
 */
#include "opener.hpp"

#include <objbase.h>
#include <shellapi.h>

#include <cwctype>

#include "text.hpp"

namespace oriel::win32 {
namespace {

std::wstring without_quotes(std::wstring_view address) {
  std::wstring out;
  out.reserve(address.size() + 2);
  for (wchar_t c : address) {
    if (c == L'"') {
      out += L"%22";
    } else {
      out += c;
    }
  }
  return out;
}

// ShellExecuteW's own result codes, for a failure that left the thread's last error unset.
DWORD error_for_result(INT_PTR result) {
  // The shell's results cannot all be used as system error codes: SE_ERR_NOASSOC is 31, which as a
  // system code means a general failure.
  switch (result) {
    case 0:
    case SE_ERR_OOM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_FNF:
      return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF:
      return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED:
      return ERROR_ACCESS_DENIED;
    case ERROR_BAD_FORMAT:
      return ERROR_BAD_FORMAT;
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace

std::wstring quoted_file(std::wstring_view address) {
  return L"\"" + without_quotes(address) + L"\"";
}

std::wstring quoted_argument(std::wstring_view address) {
  std::wstring out = L"\"" + without_quotes(address);
  // Backslashes are literal unless they run into a double quote; the closing one is ours.
  std::size_t trailing = 0;
  while (trailing < address.size() && address[address.size() - 1 - trailing] == L'\\') ++trailing;
  out.append(trailing, L'\\');
  return out + L"\"";
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A failed call leaves the buffer null, and a string may not be built from a null pointer.
  std::wstring text(buffer ? buffer : L"", buffer ? length : 0);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && std::iswspace(static_cast<wint_t>(text.back()))) text.pop_back();
  if (text.empty()) return "Unknown error " + std::to_string(code);
  return narrow(text);
}

Status shell_open(const std::string& address, const std::optional<std::string>& program) {
  const std::wstring wide = widen(address);
  const std::wstring file = program ? widen(*program) : quoted_file(wide);
  const std::wstring parameters = program ? quoted_argument(wide) : std::wstring();

  // Shell extensions that the opener may call expect a single-threaded apartment.
  const HRESULT apartment =
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // Cleared first, so that an error left by an earlier call is not taken for this one's.
  SetLastError(ERROR_SUCCESS);
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", file.c_str(), program ? parameters.c_str() : nullptr, nullptr, SW_SHOW));
  // Read before CoUninitialize, which may overwrite it.
  DWORD error = GetLastError();
  // Only a successful CoInitializeEx is balanced; one refused because the thread already uses
  // another apartment model must not be.
  if (SUCCEEDED(apartment)) CoUninitialize();
  // ShellExecuteW signals success with a value above 32.
  if (result > 32) return success();
  if (error == ERROR_SUCCESS) error = error_for_result(result);
  return Error{ErrorKind::Io, system_message(error) + " (os error " + std::to_string(error) + ")"};
}

}  // namespace oriel::win32
