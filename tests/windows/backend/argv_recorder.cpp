// A stand-in for the program that the system opener starts: writes the arguments it received,
// split the way Windows programs split their command line, to the file named by
// ORIEL_ARGV_RECORD, each in UTF-8 and followed by a NUL. The file appears whole or not at all.
#include <windows.h>
#include <shellapi.h>

#include <string>

int main() {
  wchar_t target[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ORIEL_ARGV_RECORD", target, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments) return 3;
  std::string record;
  for (int i = 0; i < count; ++i) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, nullptr, 0, nullptr, nullptr);
    std::string one(static_cast<std::size_t>(size > 0 ? size : 1), '\0');  // ends with the NUL
    if (size > 0)
      WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, one.data(), size, nullptr, nullptr);
    record += one;
  }
  LocalFree(arguments);

  const std::wstring partial = std::wstring(target) + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != record.size()) return 5;
  return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 6;
}
