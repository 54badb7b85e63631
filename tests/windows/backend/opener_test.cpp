// The system opener: the address reaches the opened program as exactly one argument, and a
// failure carries the system's own message and code.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "opener.hpp"
#include "text.hpp"

namespace {

using oriel::win32::narrow;
using oriel::win32::widen;

// Checks the opener at two levels. The quoting test gives the output of quoted_argument to the
// system's own command-line splitter, so no program has to start. The other tests call shell_open
// itself: one opens addresses with a recorder program that lies beside the test program and leaves
// its arguments in a file named by an environment variable, the other asks for programs that do
// not exist and compares the error text with what the system says for the code.
std::wstring beside_this_program(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

// How a program splits its command line.
std::vector<std::wstring> split(const std::wstring& command_line) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(command_line.c_str(), &count);
  // The strings are copied out before LocalFree, because CommandLineToArgvW returns the pointers
  // and their text in one block.
  std::vector<std::wstring> out(arguments, arguments + count);
  LocalFree(arguments);
  return out;
}

TEST(ShellOpenQuoting, EveryAddressIsOneArgumentAndComesBackUnchanged) {
  struct Case {
    std::wstring address;
    // A percent-encoded quote cannot end the quoted argument early, so `"y" --flag` stays inside
    // the address.
    std::wstring received;  // quotes percent-encoded, everything else as it was
  };
  const std::vector<Case> cases = {
      {L"https://example.test/", L"https://example.test/"},
      {L"https://example.test/a b\tc", L"https://example.test/a b\tc"},
      {L"https://example.test/q?x=\"y\" --flag \"z\"",
       L"https://example.test/q?x=%22y%22 --flag %22z%22"},
      {L"https://example.test/\" \"", L"https://example.test/%22 %22"},
      {L"https://example.test/dir\\", L"https://example.test/dir\\"},
      {L"https://example.test/a\\\\b\\\\\\", L"https://example.test/a\\\\b\\\\\\"},
      {L"https://example.test/a\\\"b", L"https://example.test/a\\%22b"},
      {L"mailto:someone@example.test?subject=a%20b&body=\"hi\"",
       L"mailto:someone@example.test?subject=a%20b&body=%22hi%22"},
      {L"https://example.test/\u00fcn\u00ef/\u65e5\u672c",
       L"https://example.test/\u00fcn\u00ef/\u65e5\u672c"},
      {L"", L""},
  };
  for (const auto& [address, received] : cases) {
    // The splitter treats the first word as the program's name under rules of its own, so a
    // stand-alone name goes first and the address is read at index 1. Backslashes before the
    // closing quote count in pairs: `dir\` has to be written as `"dir\\"` to come back with one.
    // The empty address still has to arrive as an argument, hence two entries there as well.
    const auto arguments = split(L"program.exe " + oriel::win32::quoted_argument(address));
    ASSERT_EQ(arguments.size(), 2u) << narrow(address);
    EXPECT_EQ(arguments[1], received) << narrow(address);
  }
  // As the opener's file the quotes are stripped by the opener itself, backslashes untouched.
  EXPECT_EQ(oriel::win32::quoted_file(L"https://example.test/d\\"),
            L"\"https://example.test/d\\\"");
  EXPECT_EQ(oriel::win32::quoted_file(L"https://example.test/\"x\""),
            L"\"https://example.test/%22x%22\"");
}

// Opens the address with the recording program and returns what it received.
std::vector<std::string> open_and_record(const std::string& address) {
  const std::wstring record = beside_this_program(L"argv-record.bin");
  // A record left by an earlier address would end the wait below at once and be read as this
  // one's.
  DeleteFileW(record.c_str());
  // Set before the opening, since a started program gets its copy of the environment at its start.
  SetEnvironmentVariableW(L"ORIEL_ARGV_RECORD", record.c_str());
  const auto opened =
      oriel::win32::shell_open(address, narrow(beside_this_program(L"argv_recorder.exe")));
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The opener returns without waiting for the program to finish, so the file's appearance is the
  // sign that it ran. After 30 seconds the read finds no file and the result is empty, which fails
  // the caller's size check.
  while (GetFileAttributesW(record.c_str()) == INVALID_FILE_ATTRIBUTES &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ifstream in(std::filesystem::path(record), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  DeleteFileW(record.c_str());
  std::vector<std::string> arguments;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto end = bytes.find('\0', at);
    // A NUL closes each argument: the bytes `a\0b\0` give "a" and "b", and an empty argument keeps
    // its place.
    arguments.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return arguments;
}

TEST(ShellOpen, TheProgramReceivesTheAddressAsItsOneArgument) {
  for (const auto& [address, received] : std::vector<std::pair<std::string, std::string>>{
           {"https://example.test/a b?x=\"y z\" --new-window",
            "https://example.test/a b?x=%22y z%22 --new-window"},
           {"https://example.test/folder\\", "https://example.test/folder\\"},
           {"https://example.test/\xC3\xBC\xE6\x97\xA5",
            "https://example.test/\xC3\xBC\xE6\x97\xA5"},
       }) {
    const auto arguments = open_and_record(address);
    // The recorder's own name comes first, the address second; a split at a space would make the
    // count larger.
    ASSERT_EQ(arguments.size(), 2u) << address;
    EXPECT_EQ(arguments[1], received);
  }
}

// The system's message for a code, read here on its own.
std::string expected_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer, length);
  LocalFree(buffer);
  // System messages end in a line break, so "Text.\r\n" becomes "Text.", the form in which the
  // opener is expected to give it.
  return narrow(text.substr(0, text.find_last_not_of(L" \r\n") + 1));
}

TEST(ShellOpen, AMissingProgramFailsWithTheSystemsMessageAndCode) {
  // Once as a full path and once as a bare name that the system has to search for; both must end
  // in the same error.
  for (const std::wstring& program :
       {beside_this_program(L"no-such-program.exe"), std::wstring(L"oriel-no-such-program")}) {
    const auto opened = oriel::win32::shell_open("https://example.test/", narrow(program));
    ASSERT_FALSE(opened.ok());
    const std::string& text = opened.error().message;
    std::smatch parts;
    // The pattern wants one line, with no space or line break left at the message's end, then one
    // space and the code in brackets.
    ASSERT_TRUE(std::regex_match(text, parts, std::regex(R"(([^\r\n]*[^\s]) \(os error (\d+)\))")))
        << text;
    EXPECT_EQ(parts[2], "2") << text;  // the file was not found
    EXPECT_EQ(parts[1], expected_message(2));
  }
}

}  // namespace
