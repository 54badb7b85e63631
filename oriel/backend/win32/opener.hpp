#pragma once
// The system opener: ShellExecuteW with the address as one quoted argument.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "oriel/result.hpp"

namespace oriel::win32 {

// The address in double quotes, as ShellExecuteW's file: it strips the quotes itself. Double
// quotes inside are percent-encoded, so the address cannot end the quoted text early.
std::wstring quoted_file(std::wstring_view address);

// The address as exactly one argument of a command line, read back the way Windows programs
// split their command lines: quoted, double quotes inside percent-encoded, and the backslashes
// that end the address doubled so that they do not escape the closing quote.
std::wstring quoted_argument(std::wstring_view address);

// The system's message for an error code, without trailing spaces and line breaks.
std::string system_message(DWORD code);

// Opens the address with the system's handler for it, or with the named program as its one
// argument. A failure carries "{system message} (os error {code})" for the thread's last error.
Status shell_open(const std::string& address, const std::optional<std::string>& program);

}  // namespace oriel::win32
