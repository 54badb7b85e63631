// The runtime loader against layouts of the registry and of runtime folders, as installers and
// updaters leave them: per-machine and per-user registrations, stale and valid, the channel
// variables and their policies, fixed folders. Every runtime folder holds a copy of the stand-in
// runtime, which writes a calls.log beside itself when it is asked for an environment: that file
// tells which runtime the loader started. Every layout's expectation is what the SDK's own loader
// does with it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "com.hpp"
#include "oriel/port/backend.hpp"
#include "oriel/protocol.hpp"
#include "oriel/settings.hpp"
#include "webview2_abi.hpp"
#include "webview2_loader.hpp"

namespace {

namespace fs = std::filesystem;
using oriel::win32::ComPtr;
using oriel::win32::create_environment;
using oriel::win32::EnvironmentRequest;
using oriel::win32::Handler;
namespace webview2 = oriel::webview2;

constexpr const wchar_t* kChannels[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",  // Stable
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",  // Beta
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",  // Dev
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",  // Canary
    L"{BE59E8FD-089A-411B-A3B0-051D9E417818}",  // Internal
};
enum Channel { kStable, kBeta, kDev, kCanary, kInternal };
constexpr const wchar_t* kClientState = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr const wchar_t* kPolicies = L"Software\\Policies\\Microsoft\\Edge\\WebView2";
constexpr const wchar_t* kVariables[] = {
    L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"WEBVIEW2_USER_DATA_FOLDER",
    L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"WEBVIEW2_RELEASE_CHANNELS",
    L"WEBVIEW2_CHANNEL_SEARCH_KIND"};
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
constexpr const wchar_t* kClientLibrary = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
// What the stand-in's version resource gives as its ProductVersion.
constexpr const wchar_t* kStandInProductVersion = L"124.0.2478.51";

fs::path executable_folder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return fs::path(std::wstring(path, length)).parent_path();
}

fs::path standin() { return executable_folder() / L"standin" / L"EmbeddedBrowserWebView.dll"; }
// A library with neither the runtime's entry nor a version resource.
fs::path not_a_runtime() { return executable_folder() / L"not_a_runtime.dll"; }

// Places a copy of the stand-in (or of another library) as a runtime's client library in folder.
void install_client_library(const fs::path& folder, const fs::path& library = standin()) {
  fs::create_directories(folder / L"EBWebView" / L"x64");
  // CopyFileW rather than fs::copy_file: the latter's overwrite_existing fails on an existing file
  // with the MinGW runtime.
  ASSERT_TRUE(CopyFileW(library.c_str(), (folder / kClientLibrary).c_str(), FALSE))
      << "copying " << library << ": error " << GetLastError();
}

// The lines that the loader writes to the debugger output while it lives. OutputDebugStringA
// raises an exception for a debugger to take; a vectored handler sees it first and lets it go on
// to the system's own handler, which swallows it when no debugger is there.
class DebugLines {
 public:
  DebugLines() : handler_(AddVectoredExceptionHandler(1, &DebugLines::seen)) { current_ = this; }
  ~DebugLines() {
    RemoveVectoredExceptionHandler(handler_);
    current_ = nullptr;
  }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  // The lines that begin with prefix, without their line break.
  std::vector<std::string> starting_with(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : lines_) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

 private:
  static LONG CALLBACK seen(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2 && current_) {
      std::string line(reinterpret_cast<const char*>(record.ExceptionInformation[1]));
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      current_->lines_.push_back(std::move(line));
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }

  static inline DebugLines* current_ = nullptr;
  void* handler_;
  std::vector<std::string> lines_;
};

// For the folders beside the executable, which outlive a run: a library that was loaded cannot be
// replaced while the process lives, so the copy is made only where it is missing or older than
// the stand-in that was built (a later build's tests must not meet an earlier build's copy).
void refresh_client_library(const fs::path& folder) {
  const fs::path copy = folder / kClientLibrary;
  std::error_code missing;
  const auto copied = fs::last_write_time(copy, missing);
  if (!missing && copied >= fs::last_write_time(standin())) return;
  install_client_library(folder);
}

// Nothing of an earlier layout: no registration, no policy, no variable.
void clear_machine() {
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    for (const wchar_t* channel : kChannels) {
      RegDeleteKeyExW(hive, (std::wstring(kClientState) + channel).c_str(), KEY_WOW64_32KEY, 0);
    }
    RegDeleteTreeW(hive, kPolicies);
  }
  for (const wchar_t* variable : kVariables) SetEnvironmentVariableW(variable, nullptr);
}

void register_runtime(HKEY hive, Channel channel, const std::wstring& folder) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hive, (std::wstring(kClientState) + kChannels[channel]).c_str(), 0,
                            nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void set_policy(HKEY hive, const std::wstring& setting, const std::wstring& name,
                const std::variant<std::wstring, DWORD>& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(hive, (std::wstring(kPolicies) + L"\\" + setting).c_str(), 0, nullptr,
                            0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (const auto* text = std::get_if<std::wstring>(&value)) {
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                   static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
  } else {
    const DWORD number = std::get<DWORD>(value);
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
  }
  RegCloseKey(key);
}

// What create_environment did: its own result, and the handler's when it was called.
struct Outcome {
  HRESULT started = E_FAIL;
  std::optional<HRESULT> completed;
  bool environment = false;
};

Outcome create() {
  auto outcome = std::make_shared<Outcome>();
  ComPtr<webview2::EnvironmentCompletedHandler> handler(
      new Handler<webview2::EnvironmentCompletedHandler, HRESULT, webview2::Environment*>(
          webview2::kIID_EnvironmentCompletedHandler,
          [outcome](HRESULT result, webview2::Environment* environment) {
            outcome->completed = result;
            outcome->environment = environment != nullptr;
            return S_OK;
          }));
  EnvironmentRequest request;
  request.language = L"en-US";
  request.browser_arguments = L"--test";
  outcome->started = create_environment(request, handler.get());
  if (SUCCEEDED(outcome->started)) {
    // The completion comes through this thread's messages.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    MSG message;
    while (!outcome->completed && std::chrono::steady_clock::now() < deadline) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
  }
  return *outcome;
}

// The stand-in's log of a runtime folder, one JSON object a line; empty when it was never asked.
std::vector<std::string> calls_of(const fs::path& runtime) {
  std::vector<std::string> lines;
  std::ifstream log(runtime / L"EBWebView" / L"x64" / L"calls.log");
  for (std::string line; std::getline(log, line);) {
    if (line.find("\"CreateEnvironment\"") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Runtime folders by name: a version folder with the client library, or without it (stale).
struct RuntimeFolder {
  const wchar_t* version;
  bool library;
};
const std::map<std::string, RuntimeFolder> kRuntimes = {
    {"A", {L"120.0.2210.91", true}},        {"B", {L"121.0.2277.83", true}},
    {"C", {L"122.0.2365.52", true}},        {"stale", {L"119.0.2151.97", false}},
    {"old", {L"85.0.564.70", true}},        {"locked", {L"118.0.2088.76", true}},
    {"three parts", {L"120.0.2210", true}}, {"trailing", {L"121.0.2277.83-x", true}},
};

// How a registration writes its runtime's folder.
enum class Written { as_is, trailing_backslash, slashes };

struct Registration {
  HKEY hive;
  Channel channel;
  const char* runtime;
  Written written = Written::as_is;
};

std::wstring written(std::wstring folder, Written how) {
  if (how == Written::trailing_backslash) folder += L'\\';
  if (how == Written::slashes) std::replace(folder.begin(), folder.end(), L'\\', L'/');
  return folder;
}
struct Policy {
  HKEY hive;
  const wchar_t* setting;
  const wchar_t* name;
  std::variant<std::wstring, DWORD> value;
};

// A fixed folder's text: $ROOT stands for the case's folder (as "Z:\...").
struct Case {
  const char* what;
  std::vector<Registration> registrations;
  std::vector<std::pair<const wchar_t*, std::wstring>> variables;
  std::vector<Policy> policies;
  const char* expected;    // the runtime started: a name above, "fixed" or "beside"; nullptr: none
  HRESULT failure = S_OK;  // with no runtime: what create_environment answers
};

const HKEY kMachine = HKEY_LOCAL_MACHINE;
const HKEY kUser = HKEY_CURRENT_USER;

const std::vector<Case> kCases = {
    // Registrations.
    {"a per-user registration", {{kUser, kStable, "A"}}, {}, {}, "A"},
    {"a per-machine registration", {{kMachine, kStable, "A"}}, {}, {}, "A"},
    {"per-machine before per-user", {{kMachine, kStable, "A"}, {kUser, kStable, "B"}}, {}, {}, "A"},
    {"stable before beta", {{kUser, kBeta, "B"}, {kUser, kStable, "A"}}, {}, {}, "A"},
    {"a stale per-machine registration gives way to the per-user one",
     {{kMachine, kStable, "stale"}, {kUser, kStable, "A"}},
     {},
     {},
     "A"},
    {"a stale stable channel gives way to beta",
     {{kMachine, kStable, "stale"}, {kUser, kStable, "stale"}, {kUser, kBeta, "B"}},
     {},
     {},
     "B"},
    {"a client library that cannot be opened gives way",
     {{kMachine, kStable, "locked"}, {kUser, kStable, "A"}},
     {},
     {},
     "A"},
    {"a version below the minimum gives way",
     {{kUser, kStable, "old"}, {kUser, kDev, "C"}},
     {},
     {},
     "C"},
    {"a registration ending in a backslash has no version and gives way",
     {{kMachine, kStable, "A", Written::trailing_backslash}, {kUser, kStable, "B"}},
     {},
     {},
     "B"},
    {"a registration written with slashes has no version and gives way",
     {{kUser, kStable, "A", Written::slashes}, {kUser, kBeta, "B"}},
     {},
     {},
     "B"},
    {"a version folder of three parts counts the fourth as 0",
     {{kUser, kStable, "three parts"}},
     {},
     {},
     "three parts"},
    {"a version folder's trailing characters are ignored",
     {{kUser, kStable, "trailing"}},
     {},
     {},
     "trailing"},
    {"only stale registrations",
     {{kMachine, kStable, "stale"}, {kUser, kBeta, "stale"}},
     {},
     {},
     nullptr,
     kNotFound},
    {"no registration at all", {}, {}, {}, nullptr, kNotFound},
    // The order of the channels.
    {"preference 1 reverses the order",
     {{kUser, kStable, "A"}, {kUser, kCanary, "C"}},
     {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
     {},
     "C"},
    {"the preference is read as a number",
     {{kUser, kStable, "A"}, {kUser, kCanary, "C"}},
     {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"01"}},
     {},
     "C"},
    {"preference 0 keeps the order",
     {{kUser, kStable, "A"}, {kUser, kCanary, "C"}},
     {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"0"}},
     {},
     "A"},
    {"the preference as a per-user policy number",
     {{kUser, kStable, "A"}, {kUser, kBeta, "B"}},
     {},
     {{kUser, L"ReleaseChannelPreference", L"*", DWORD{1}}},
     "B"},
    {"search kind 1 reverses the order",
     {{kUser, kStable, "A"}, {kUser, kBeta, "B"}},
     {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"}},
     {},
     "B"},
    {"a search kind makes the preference unread",
     {{kUser, kStable, "A"}, {kUser, kBeta, "B"}},
     {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"0"}, {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
     {},
     "A"},
    {"search kind as a per-machine policy",
     {{kUser, kStable, "A"}, {kUser, kBeta, "B"}},
     {},
     {{kMachine, L"ChannelSearchKind", L"*", DWORD{1}}},
     "B"},
    {"the search kind's variable before its policy",
     {{kUser, kStable, "A"}, {kUser, kBeta, "B"}},
     {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"0"}},
     {{kMachine, L"ChannelSearchKind", L"*", DWORD{1}}},
     "A"},
    // Which channels are searched.
    {"release channels limit the search",
     {{kUser, kStable, "A"}, {kUser, kDev, "B"}},
     {{L"WEBVIEW2_RELEASE_CHANNELS", L"2,3"}},
     {},
     "B"},
    {"release channels in their order, not the list's",
     {{kUser, kStable, "A"}, {kUser, kDev, "B"}},
     {{L"WEBVIEW2_RELEASE_CHANNELS", L"2, 0"}},
     {},
     "A"},
    {"release channels with search kind 1",
     {{kUser, kStable, "A"}, {kUser, kDev, "B"}, {kUser, kCanary, "C"}},
     {{L"WEBVIEW2_RELEASE_CHANNELS", L"0,2"}, {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"}},
     {},
     "B"},
    {"an entry that names no channel stands for stable",
     {{kUser, kStable, "A"}, {kUser, kBeta, "B"}},
     {{L"WEBVIEW2_RELEASE_CHANNELS", L"x"}},
     {},
     "A"},
    {"a channel outside the list is not found",
     {{kUser, kStable, "A"}},
     {{L"WEBVIEW2_RELEASE_CHANNELS", L"1,2"}},
     {},
     nullptr,
     kNotFound},
    {"release channels as a policy under the executable's name",
     {{kUser, kStable, "A"}, {kUser, kBeta, "B"}},
     {},
     {{kUser, L"ReleaseChannels", L"win32_backend_test.exe", std::wstring(L"1")}},
     "B"},
    {"release channels stored as a number are not read",
     {{kUser, kStable, "A"}, {kUser, kBeta, "B"}},
     {},
     {{kUser, L"ReleaseChannels", L"*", DWORD{1}}},
     "A"},
    {"an empty variable is unset: the search kind's policy is read",
     {{kUser, kStable, "A"}, {kUser, kBeta, "B"}},
     {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L""}},
     {{kMachine, L"ChannelSearchKind", L"*", DWORD{1}}},
     "B"},
    {"the release channels' variable before their policy",
     {{kUser, kStable, "A"}, {kUser, kBeta, "B"}},
     {{L"WEBVIEW2_RELEASE_CHANNELS", L"0"}},
     {{kMachine, L"ReleaseChannels", L"*", std::wstring(L"1")}},
     "A"},
    // Fixed folders: the registration is never read.
    {"a fixed folder X:\\",
     {{kUser, kStable, "A"}},
     {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"$ROOT\\fixed"}},
     {},
     "fixed"},
    {"a fixed folder \\\\?\\X:\\",
     {{kUser, kStable, "A"}},
     {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"\\\\?\\$ROOT\\fixed"}},
     {},
     "fixed"},
    {"a fixed folder X:\\ with a trailing backslash",
     {{kUser, kStable, "A"}},
     {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"$ROOT\\fixed\\"}},
     {},
     "fixed"},
    // The separator appended after the trailing one is taken literally after the prefix.
    {"a fixed folder \\\\?\\X:\\ with a trailing backslash is not found",
     {{kUser, kStable, "A"}},
     {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"\\\\?\\$ROOT\\fixed\\"}},
     {},
     nullptr,
     kNotFound},
    {"a relative fixed folder lies beside the executable",
     {{kUser, kStable, "A"}},
     {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"loader-fixed-runtime"}},
     {},
     "beside"},
    {"X: without a backslash is relative too",
     {{kUser, kStable, "A"}},
     {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:loader-fixed-runtime"}},
     {},
     nullptr,
     kNotFound},
    {"a fixed folder without the client library",
     {{kUser, kStable, "A"}},
     {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"$ROOT\\empty"}},
     {},
     nullptr,
     kNotFound},
    {"a fixed folder whose client library cannot be opened",
     {{kUser, kStable, "A"}},
     {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"$ROOT\\locked\\118.0.2088.76"}},
     {},
     nullptr,
     kNotFound},
    {"an empty variable is unset: the fixed folder's policy is read",
     {{kUser, kStable, "A"}},
     {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L""}},
     {{kUser, L"BrowserExecutableFolder", L"*", std::wstring(L"$ROOT\\fixed")}},
     "fixed"},
    {"a fixed folder as a per-user policy",
     {{kUser, kStable, "A"}},
     {},
     {{kUser, L"BrowserExecutableFolder", L"*", std::wstring(L"$ROOT\\fixed")}},
     "fixed"},
    {"the fixed folder's variable before its policy",
     {},
     {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"$ROOT\\fixed"}},
     {{kMachine, L"BrowserExecutableFolder", L"*", std::wstring(L"$ROOT\\empty")}},
     "fixed"},
};

std::wstring with_root(std::wstring text, const std::wstring& root) {
  for (std::size_t at; (at = text.find(L"$ROOT")) != std::wstring::npos;) text.replace(at, 5, root);
  return text;
}

class Loader : public testing::Test {
 protected:
  void SetUp() override {
    clear_machine();
    // A fresh folder for every case: the stand-in copies are new files, so each is loaded anew.
    static int count = 0;
    root_ = fs::temp_directory_path() / (L"oriel-loader-" + std::to_wstring(GetCurrentProcessId()) +
                                         L"-" + std::to_wstring(++count));
    fs::remove_all(root_);
    for (const auto& [name, folder] : kRuntimes) {
      const fs::path path = runtime(name);
      fs::create_directories(path.parent_path());
      if (folder.library) install_client_library(path);
    }
    install_client_library(root_ / L"fixed");
    install_client_library(runtime("not a runtime"), not_a_runtime());
    fs::create_directories(runtime("not a library") / L"EBWebView" / L"x64");
    std::ofstream(runtime("not a library") / kClientLibrary) << "not a library";
    fs::create_directories(root_ / L"empty");
    // Beside the executable, where the loader looks for a fixed runtime.
    beside_ = executable_folder() / L"loader-fixed-runtime";
    refresh_client_library(beside_);
    std::error_code ignored;
    fs::remove(beside_ / L"EBWebView" / L"x64" / L"calls.log", ignored);
  }
  void TearDown() override { clear_machine(); }

  fs::path runtime(const std::string& name) const {
    if (name == "fixed") return root_ / L"fixed";
    if (name == "not a runtime") return root_ / L"not-a-runtime";
    if (name == "not a library") return root_ / L"not-a-library";
    if (name == "empty") return root_ / L"empty";
    if (name == "beside") return beside_;
    return root_ / std::wstring(name.begin(), name.end()) / kRuntimes.at(name).version;
  }
  std::vector<std::string> started() const {
    std::vector<std::string> names;
    for (const auto& [name, folder] : kRuntimes) {
      if (!calls_of(runtime(name)).empty()) names.push_back(name);
    }
    for (const char* name : {"fixed", "beside"}) {
      if (!calls_of(runtime(name)).empty()) names.emplace_back(name);
    }
    return names;
  }

  fs::path root_;
  fs::path beside_;
};

TEST_F(Loader, EveryLayoutStartsTheRuntimeThatTheLoaderOfTheSdkWould) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    const std::wstring root = root_.wstring();
    for (const auto& r : c.registrations)
      register_runtime(r.hive, r.channel, written(runtime(r.runtime).wstring(), r.written));
    for (const auto& [name, value] : c.variables)
      SetEnvironmentVariableW(name, with_root(value, root).c_str());
    for (const auto& p : c.policies) {
      auto value = p.value;
      if (auto* text = std::get_if<std::wstring>(&value)) *text = with_root(*text, root);
      set_policy(p.hive, p.setting, p.name, value);
    }
    // The locked runtime's library stays open without sharing while the loader looks.
    HANDLE lock = CreateFileW((runtime("locked") / kClientLibrary).c_str(), GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    const DebugLines said;
    const Outcome outcome = create();
    CloseHandle(lock);

    if (c.expected) {
      EXPECT_EQ(outcome.started, S_OK);
      EXPECT_EQ(outcome.completed, std::optional<HRESULT>(S_OK));
      EXPECT_TRUE(outcome.environment);
      EXPECT_EQ(started(), std::vector<std::string>{c.expected});
      const auto calls = calls_of(runtime(c.expected));
      const bool fixed = std::string(c.expected) == "fixed" || std::string(c.expected) == "beside";
      if (!calls.empty()) {
        EXPECT_NE(calls[0].find(fixed ? "\"runtime_type\":1" : "\"runtime_type\":0"),
                  std::string::npos)
            << calls[0];
      }
    } else {
      EXPECT_EQ(outcome.started, c.failure);
      EXPECT_FALSE(outcome.completed) << "the handler is not called when no runtime starts";
      EXPECT_EQ(started(), std::vector<std::string>{});
      // The search is made once more before its failure is returned.
      const auto failures = said.starting_with("WebView2: Failed to find ");
      EXPECT_EQ(failures.size(), 2u);
      if (failures.size() == 2) {
        EXPECT_EQ(failures[0], failures[1]);
      }
    }
  }
}

// The stand-in's page.json sets how it answers; here, how many creations fail.
void configure(const fs::path& runtime, const std::string& config) {
  std::ofstream(runtime / L"EBWebView" / L"x64" / L"page.json")
      << R"({"config": )" << config << "}";
}

TEST_F(Loader, AFailedCreationIsTriedOnceMore) {
  register_runtime(kUser, kStable, runtime("A").wstring());
  configure(runtime("A"), R"({"environment_failures": 1})");
  const Outcome outcome = create();
  EXPECT_EQ(outcome.completed, std::optional<HRESULT>(S_OK));
  EXPECT_TRUE(outcome.environment);
  EXPECT_EQ(calls_of(runtime("A")).size(), 2u);
}

TEST_F(Loader, ASecondFailureIsPassedOn) {
  register_runtime(kUser, kStable, runtime("A").wstring());
  configure(runtime("A"), R"({"fail": "environment"})");
  const Outcome outcome = create();
  EXPECT_EQ(outcome.completed, std::optional<HRESULT>(E_FAIL));
  EXPECT_FALSE(outcome.environment);
  EXPECT_EQ(calls_of(runtime("A")).size(), 2u);
}

// A failure that comes at once, before the runtime has been asked, is met twice: the whole attempt
// is made once more before the failure is returned, and the handler is never called.
TEST_F(Loader, AFailureAtOnceIsTriedOnceMore) {
  struct AtOnce {
    const char* what;
    const char* folder;  // the fixed folder
    HRESULT result;
    const char* line;  // the loader's line for each attempt
  };
  const AtOnce cases[] = {
      {"a client library that does not load", "not a library",
       HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT),
       "WebView2: CoreWebView2Environment failed when trying to LoadLibrary: hr=0x800700C1 path="},
      {"a client library without the runtime's entry", "not a runtime",
       HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
       "WebView2: CoreWebView2Environment failed when trying to call into "
       "EmbeddedBrowserWebView.dll. hr=0x8007007F"},
  };
  for (const AtOnce& c : cases) {
    SCOPED_TRACE(c.what);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime(c.folder).c_str());
    const DebugLines said;
    const Outcome outcome = create();
    EXPECT_EQ(outcome.started, c.result);
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(said.starting_with(c.line).size(), 2u);
  }
}

// The version of the runtime that would start, as the SDK's loader answers it: a fixed folder's
// from its client library's version resource, a registered runtime's from its folder's name.
TEST_F(Loader, TheAvailableVersionIsThatOfTheRuntimeThatWouldStart) {
  using oriel::win32::BrowserVersion;
  struct VersionCase {
    const char* what;
    const char* registered;  // a per-user stable runtime, or none
    const char* fixed;       // a fixed folder, or none
    BrowserVersion expected;
  };
  const VersionCase cases[] = {
      {"a fixed folder answers its library's product version", nullptr, "fixed",
       std::wstring(kStandInProductVersion)},
      {"the fixed folder before a registration", "A", "fixed",
       std::wstring(kStandInProductVersion)},
      {"a fixed library without a version resource", nullptr, "not a runtime",
       HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND)},
      {"a fixed folder without a client library", "A", "empty", kNotFound},
      {"a registered runtime answers its folder's version", "A", nullptr,
       std::wstring(L"120.0.2210.91")},
      {"no runtime", nullptr, nullptr, kNotFound},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.what);
    clear_machine();
    if (c.registered) register_runtime(kUser, kStable, runtime(c.registered).wstring());
    if (c.fixed) {
      SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", runtime(c.fixed).c_str());
    }
    EXPECT_EQ(oriel::win32::available_browser_version(), c.expected);
  }
}

// A runtime's version, read as the SDK's loader reads a folder's name, against the oldest runtime
// that it accepts.
TEST(LoaderVersions, AreReadLooselyAgainstTheMinimum) {
  constexpr int kMinimum[4] = {86, 0, 616, 0};
  struct VersionText {
    const wchar_t* text;
    bool accepted;
  };
  const VersionText cases[] = {
      {L"120.0.2210.91", true},    {L"86.0.616.0", true},
      {L"86.0.615.999", false},    {L"85.99.9999.9999", false},
      {L"86.0.616", true},         {L"120", true},
      {L"120.0.2210.91-x", true},  {L"120x.0.1.1", true},
      {L"86.0.616.0.9", true},     {L"", false},
      {L"A/120.0.2210.91", false}, {L"x86.0.616.0", false},
      {L"99999999999999.0", true}, {L"86.-1.616.0", true},
  };
  for (const VersionText& c : cases) {
    EXPECT_EQ(oriel::win32::version_at_least(c.text, kMinimum), c.accepted) << c.text;
  }
}

// The install mode acts at run time only with a fixed runtime: before the web view is made, the
// backend points the documented variable at the runtime's folder under the executable's folder,
// and the loader starts the runtime from there. Without one nothing is set.
TEST_F(Loader, AFixedRuntimeIsFoundThroughTheVariableThatTheBackendSets) {
  register_runtime(kUser, kStable, runtime("A").wstring());
  const fs::path shipped = executable_folder() / L"shipped-runtime";
  refresh_client_library(shipped);
  std::error_code ignored;
  fs::remove(shipped / L"EBWebView" / L"x64" / L"calls.log", ignored);

  auto backend = oriel::make_platform_backend();
  oriel::MainWindowSettings installed_settings, fixed_settings;
  installed_settings.label = "installed";
  fixed_settings.label = "fixed";
  const auto& origin = oriel::protocol::kHttpsHostOrigin;
  oriel::ShellNames names;
  names.internal_origin = std::string(origin.origin);
  names.resource_filter = std::string(origin.resource_filter);
  oriel::WindowSpec installed;
  installed.settings = &installed_settings;
  installed.start_url = names.internal_origin + "/";
  installed.names = names;
  ASSERT_TRUE(backend->create_window(std::move(installed)).ok());
  oriel::WindowSpec fixed;
  fixed.settings = &fixed_settings;
  fixed.start_url = names.internal_origin + "/";
  fixed.names = names;
  fixed.fixed_runtime_folder = fs::path("shipped-runtime");
  const auto made = backend->create_window(std::move(fixed));
  ASSERT_TRUE(made.ok()) << made.error().message;

  const auto from_registry = calls_of(runtime("A"));
  ASSERT_EQ(from_registry.size(), 1u);
  EXPECT_NE(from_registry[0].find(R"("browser_folder_variable":null)"), std::string::npos)
      << from_registry[0];
  EXPECT_NE(from_registry[0].find(R"("runtime_type":0)"), std::string::npos) << from_registry[0];
  const auto from_folder = calls_of(shipped);
  ASSERT_EQ(from_folder.size(), 1u);
  std::string expected;
  for (char c : shipped.string()) expected += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_NE(from_folder[0].find(R"("browser_folder_variable":")" + expected + "\""),
            std::string::npos)
      << from_folder[0] << " should name " << expected;
  EXPECT_NE(from_folder[0].find(R"("runtime_type":1)"), std::string::npos) << from_folder[0];
}

// The options object that the runtime reads: a string never set, or set to null, reads as null,
// as from the runtime's own object; what was set reads back unchanged.
TEST(EnvironmentOptions, StringsNeverSetAreNull) {
  ComPtr<webview2::EnvironmentOptions> options;
  {
    ComPtr<IUnknown> made(oriel::win32::make_environment_options(std::nullopt, std::nullopt));
    ASSERT_EQ(made->QueryInterface(webview2::kIID_EnvironmentOptions,
                                   reinterpret_cast<void**>(options.put())),
              S_OK);
  }
  const auto read =
      [&](HRESULT (STDMETHODCALLTYPE webview2::EnvironmentOptions::*getter)(LPWSTR*)) {
        LPWSTR value = reinterpret_cast<LPWSTR>(1);
        EXPECT_EQ((options.get()->*getter)(&value), S_OK);
        std::optional<std::wstring> text;
        if (value) text = value;
        CoTaskMemFree(value);
        return text;
      };
  using Options = webview2::EnvironmentOptions;
  EXPECT_EQ(read(&Options::get_Language), std::nullopt);
  EXPECT_EQ(read(&Options::get_AdditionalBrowserArguments), std::nullopt);
  // Always given, so that the runtime compares its version with a real one.
  EXPECT_EQ(read(&Options::get_TargetCompatibleBrowserVersion),
            std::optional<std::wstring>(L"86.0.616.0"));

  options->put_Language(L"de-CH");
  options->put_AdditionalBrowserArguments(L"");
  EXPECT_EQ(read(&Options::get_Language), std::optional<std::wstring>(L"de-CH"));
  EXPECT_EQ(read(&Options::get_AdditionalBrowserArguments), std::optional<std::wstring>(L""));
  options->put_Language(nullptr);
  options->put_TargetCompatibleBrowserVersion(nullptr);
  EXPECT_EQ(read(&Options::get_Language), std::nullopt);
  EXPECT_EQ(read(&Options::get_TargetCompatibleBrowserVersion), std::nullopt);
}

}  // namespace
