// Routing of bridge messages, page access, and the built-in operation groups, against a
// recording backend.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <thread>
#include <filesystem>
#include <fstream>

#include "app/application.hpp"
#include "app/file_access_scope.hpp"
#include "bridge/groups.hpp"
#include "bridge/scripts.hpp"
#include "bridge/startup_scripts.hpp"
#include "oriel/asset_table.hpp"
#include "oriel/port/texts.hpp"
#include "support/bridge_fixture.hpp"

namespace {

using nlohmann::json;
using oriel::testing::Answer;
using oriel::testing::BridgeFixture;

const std::string kLocal = oriel::testing::local_address("/index.html");
// The internal origin as Windows pages reach it: a reserved https host.
constexpr const auto& kHttpsHost = oriel::protocol::kHttpsHostOrigin;
constexpr const char* kWorkspace = "https://workspace.lumivar.app/projects?id=7#top";
namespace texts = oriel::texts;

std::string command(const std::string& cmd, const std::string& extra = "") {
  return R"({"cmd":)" + json(cmd).dump() + R"(,"callback":1,"error":2)" + extra + "}";
}
std::string group_call(const std::string& group, const json& message) {
  return R"({"cmd":"orielGroup","callback":1,"error":2,"__orielModule":)" + json(group).dump() +
         R"(,"message":)" + message.dump() + "}";
}
json manage(const json& type, const json& label = nullptr) {
  json data = {{"cmd", {{"type", type}}}};
  if (!label.is_null()) data["label"] = label;
  return {{"cmd", "manage"}, {"data", data}};
}

TEST(Routing, LocalPagesReachTheHandler) {
  BridgeFixture shell;
  for (const std::string& url :
       {oriel::testing::local_address(), oriel::testing::local_address("/index.html?x=1#y"),
        oriel::testing::local_address("")}) {
    const Answer a = shell.call(url, command("greet", R"(,"name":"x")"));
    EXPECT_EQ(a.callback, 1u) << url;
    EXPECT_EQ(a.value["handled"], "greet");
    EXPECT_EQ(a.value["arguments"], json({{"name", "x"}}));
  }
}

TEST(Routing, RemotePagesAreRefusedWithTheirOwnAddress) {
  BridgeFixture shell;
  const std::vector<std::string> remote = {
      kWorkspace,
      oriel::testing::local_address(":8080/"),
      std::string(oriel::protocol::kCustomSchemeOrigin.scheme) + "://other/",
      std::string(kHttpsHost.origin) + "/",
      "http://127.0.0.1:9000/page",
      "about:blank",
      "not a url"};
  for (const auto& url : remote) {
    const std::string refusal = texts::scope_window_and_url("main", url);
    for (const auto& text :
         {command("greet", R"(,"name":"x")"), group_call("App", {{"cmd", "getAppName"}}),
          command("plugin:fs|read")}) {
      const Answer a = shell.call(url, text);
      EXPECT_EQ(a.callback, 2u) << url;
      EXPECT_EQ(a.value, json(refusal)) << url << " " << text;
    }
  }
}

TEST(Routing, HttpsInternalOriginComparesSchemeHostAndPort) {
  BridgeFixture shell(
      oriel::testing::basic_settings(), nullptr,
      oriel::Platform{oriel::OperatingSystem::Windows, oriel::PostChannel::HostObject,
                      oriel::InternalSiteAddress::HttpsHost});
  const std::string host(kHttpsHost.host);
  std::string upper = host;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(shell.call(std::string(kHttpsHost.origin) + "/", command("greet")).callback, 1u);
  EXPECT_EQ(shell.call("https://" + upper + ":443/a", command("greet")).callback, 1u);
  // The host's first label under another name: a look-alike, not the host.
  const std::string look_alike = "https://" + host.substr(0, host.find('.')) + ".test/";
  for (const std::string& url :
       {"http://" + host + "/", "https://" + host + ":8443/", "https://" + host + ".evil.test/",
        look_alike, oriel::testing::local_address()}) {
    EXPECT_EQ(shell.call(url, command("greet")).callback, 2u) << url;
  }
}

TEST(Routing, PageLoadNoticeIsNeverAnswered) {
  BridgeFixture shell;
  EXPECT_TRUE(
      shell.post(kLocal, command("__initialized", R"(,"url":)" + json(kLocal).dump())).empty());
  EXPECT_TRUE(shell.post(kWorkspace, command("__initialized", R"(,"url":"x")")).empty());
}

TEST(Routing, MouseTextsNeverReachTheBridge) {
  BridgeFixture shell;
  EXPECT_TRUE(shell.post(kLocal, "__WEBVIEW_MOUSE_MOVE__").empty());
  EXPECT_TRUE(shell.post(kLocal, "__WEBVIEW_LEFT_MOUSE_DOWN__").empty());
}

TEST(Routing, PluginsAndGroupsNeverReachTheHandler) {
  BridgeFixture shell;
  const std::vector<std::pair<std::string, std::string>> plugins = {
      {"plugin:fs|read", texts::plugin_not_found("fs")},
      {"plugin:plugin:fs|read", texts::plugin_not_found("fs")},
      {"plugin:a|b|c", texts::plugin_not_found("a")},
      {"plugin:nobar", texts::plugin_not_found("nobar")},
      {"plugin:", texts::plugin_not_found("")},
  };
  for (const auto& [cmd, text] : plugins)
    EXPECT_EQ(shell.call(kLocal, command(cmd)).value, json(text)) << cmd;
  // The group member wins over any "cmd".
  EXPECT_EQ(
      shell
          .call(
              kLocal,
              R"({"cmd":"greet","callback":1,"error":2,"__orielModule":"App","message":{"cmd":"getAppName"}})")
          .value,
      json("Lumivar"));
}

oriel::AppSettings with_remote_access() {
  auto settings = oriel::testing::basic_settings();
  oriel::MainWindowSettings second = settings.windows.front();
  second.label = "second";
  settings.windows.push_back(second);
  settings.security.remote_bridge_domains = {
      {std::string("https"), "trusted.example", {"main"}, {"fs"}, true},
      {std::nullopt, "partial.example", {"main"}, {}, false},
  };
  return settings;
}

TEST(RemoteAccess, EntriesGrantAndTheRefusalNamesWhatDidNotMatch) {
  BridgeFixture shell(with_remote_access());
  EXPECT_EQ(shell.call("https://trusted.example/a", command("greet")).value["handled"], "greet");
  EXPECT_EQ(
      shell.call("https://trusted.example/a", group_call("App", {{"cmd", "getAppName"}})).value,
      "Lumivar");
  EXPECT_EQ(shell.call("https://trusted.example/a", command("plugin:fs|read")).value,
            texts::plugin_not_found("fs"));
  EXPECT_EQ(shell.call("https://trusted.example/a", command("plugin:shell|x")).value,
            texts::kNotAllowedByScope);
  EXPECT_EQ(shell.call("http://partial.example/", group_call("App", {{"cmd", "getAppName"}})).value,
            texts::kNotAllowedByScope);
  EXPECT_EQ(shell.call("http://partial.example/", command("greet")).value["handled"], "greet");

  // Scheme differs, window matches: the URL is named.
  EXPECT_EQ(shell.call("http://trusted.example/a", command("greet")).value,
            texts::scope_url("http://trusted.example/a"));
  // Domain matches but not the window.
  EXPECT_EQ(shell.call("https://trusted.example/a", command("greet"), "second").value,
            texts::scope_window("second"));
  // Neither.
  EXPECT_EQ(shell.call("https://other.example/", command("greet"), "second").value,
            texts::scope_window_and_url("second", "https://other.example/"));
}

TEST(Groups, AppAndNotificationAnswers) {
  BridgeFixture shell;
  const std::vector<std::tuple<std::string, json, std::uint32_t, json>> cases = {
      {"App", {{"cmd", "getAppVersion"}}, 1, "3.6.0"},
      {"App", {{"cmd", "getAppName"}}, 1, "Lumivar"},
      {"App", {{"cmd", "getOrielVersion"}}, 1, "0.9.2"},
      {"App", {{"cmd", "show"}}, 2, texts::not_in_allowlist("app > show")},
      {"App", {{"cmd", "hide"}}, 2, texts::not_in_allowlist("app > hide")},
      {"Notification", {{"cmd", "requestNotificationPermission"}}, 1, "denied"},
      {"Notification", {{"cmd", "isNotificationPermissionGranted"}}, 1, false},
      {"Notification",
       {{"cmd", "notification"}, {"options", {{"title", "t"}}}},
       2,
       texts::not_in_allowlist("notification > all")},
      {"Shell",
       {{"cmd", "execute"}, {"program", "sh"}},
       2,
       texts::not_in_allowlist("shell > execute or shell > sidecar")},
      {"Shell",
       {{"cmd", "stdinWrite"}},
       2,
       texts::not_in_allowlist("shell > execute or shell > sidecar")},
      {"Shell",
       {{"cmd", "killChild"}},
       2,
       texts::not_in_allowlist("shell > execute or shell > sidecar")},
      {"Window",
       {{"cmd", "createWebview"}, {"data", json::object()}},
       2,
       texts::not_in_allowlist("window > create")},
  };
  for (const auto& [group, message, callback, value] : cases) {
    const Answer a = shell.call(kLocal, group_call(group, message));
    EXPECT_EQ(a.callback, callback) << message;
    EXPECT_EQ(a.value, value) << message;
  }
}

TEST(Groups, GroupsNotCarriedAndMalformedCalls) {
  BridgeFixture shell;
  for (const char* group : {"Cli", "Clipboard", "Dialog", "Fs", "GlobalShortcut", "Http", "Os",
                            "Path", "Process", "app", "Updater", ""}) {
    EXPECT_EQ(shell.call(kLocal, group_call(group, {{"cmd", "anything"}})).value,
              texts::module_not_enabled(group));
  }
  EXPECT_EQ(shell.call(kLocal, group_call("App", {{"cmd", "getVersion"}}))
                .value.get<std::string>()
                .rfind(texts::unknown_variant("getVersion", "one of "), 0),
            0u);
  EXPECT_EQ(shell.call(kLocal, R"({"cmd":"x","callback":1,"error":2,"__orielModule":"App"})").value,
            texts::missing_field("message"));
  EXPECT_EQ(shell.call(kLocal, group_call("App", json::object())).value,
            texts::missing_field("cmd"));
  EXPECT_EQ(shell.call(kLocal, group_call("Shell", {{"cmd", "open"}})).value,
            texts::missing_field("path"));
  EXPECT_EQ(shell.call(kLocal, group_call("Shell", {{"cmd", "open"}, {"path", 5}})).value,
            texts::invalid_type("integer `5`", "a string"));
}

TEST(Groups, TheGroupsOwnNameAsItsOperationIsAModuleNotEnabled) {
  // A page's script that takes a carried group for a module of its own names the group where the
  // operation belongs; it hears the group's own refusal, with the name as the page wrote it.
  BridgeFixture shell;
  const std::vector<std::pair<std::string, json>> cases = {
      {"App", {{"cmd", "App"}}},
      {"Window", {{"cmd", "Window"}}},
      {"Window", manage("Window")},
      {"Window", manage("Window", "main")},
      {"Shell", {{"cmd", "Shell"}, {"path", "https://example.com/"}}},
      {"Event", {{"cmd", "Event"}, {"event", "x"}}},
      {"Notification", {{"cmd", "Notification"}}},
  };
  for (const auto& [group, message] : cases) {
    const Answer a = shell.call(kLocal, group_call(group, message));
    EXPECT_EQ(a.callback, 2u) << message;
    EXPECT_EQ(a.value, texts::module_not_enabled(group)) << message;
  }
  // Only the name exactly as the group is named: another case, or another group's name, is an
  // unrecognised operation like any other.
  const std::vector<std::tuple<std::string, json, std::string>> others = {
      {"App", {{"cmd", "app"}}, texts::unknown_variant("app", "one of ")},
      {"App", {{"cmd", "Shell"}}, texts::unknown_variant("Shell", "one of ")},
      {"Event", {{"cmd", "Window"}}, texts::unknown_variant("Window", "one of ")},
      {"Window", {{"cmd", "window"}}, texts::not_in_allowlist("window")},
      {"Window", manage("App"), texts::not_in_allowlist("window")},
  };
  for (const auto& [group, message, start] : others) {
    const Answer a = shell.call(kLocal, group_call(group, message));
    EXPECT_EQ(a.value.get<std::string>().rfind(start, 0), 0u) << message << " " << a.value;
  }
}

TEST(Groups, WindowQueriesGoToTheBackend) {
  BridgeFixture shell;
  // What the recording backend answers, as the page receives it, for every query of the
  // protocol's table: a query added to the table without an answer here fails by its name.
  const json monitor = {{"name", "Recording-1"},
                        {"size", {{"width", 3840}, {"height", 2160}}},
                        {"position", {{"x", 0}, {"y", 0}}},
                        {"scaleFactor", 2.0}};
  const std::map<std::string_view, json> answers = {
      {"scaleFactor", 2.0},
      {"innerPosition", {{"x", 8}, {"y", 31}}},
      {"outerPosition", {{"x", 0}, {"y", 0}}},
      {"innerSize", {{"width", 1600}, {"height", 1200}}},
      {"outerSize", {{"width", 1616}, {"height", 1239}}},
      {"isFullscreen", false},
      {"isMinimized", false},
      {"isMaximized", true},
      {"isFocused", true},
      {"isDecorated", true},
      {"isResizable", true},
      {"isMaximizable", true},
      {"isMinimizable", true},
      {"isClosable", true},
      {"isVisible", true},
      {"title", "Lumivar"},
      {"currentMonitor", monitor},
      {"primaryMonitor", monitor},
      {"availableMonitors", json::array({monitor})},
      {"theme", "light"},
  };
  for (const auto& [type, query] : oriel::protocol::kWindowQueries) {
    const auto answer = answers.find(type);
    ASSERT_NE(answer, answers.end()) << "no answer written down for the window query " << type;
    const std::string name(type);
    EXPECT_EQ(shell.call(kLocal, group_call("Window", manage(name))).value, answer->second) << name;
    EXPECT_EQ(shell.call(kLocal, group_call("Window", manage(name, ""))).value, answer->second)
        << name;
    EXPECT_EQ(shell.call(kLocal, group_call("Window", manage(name, "main"))).value, answer->second)
        << name;
  }
  EXPECT_EQ(shell.call(kLocal, group_call("Window", manage("title", "nope"))).value,
            texts::kWebviewNotFound);
}

TEST(Groups, FailedWindowQueriesGiveTheShellsText) {
  // Each backend words its failures its own way; a page hears the shell's one text for the kind.
  BridgeFixture shell;
  const std::string own_words = "the backend's own words";
  const std::vector<std::pair<oriel::ErrorKind, std::string>> cases = {
      {oriel::ErrorKind::WindowNotFound, std::string(texts::kWebviewNotFound)},
      {oriel::ErrorKind::WindowClosed, std::string(texts::kWindowClosed)},
      {oriel::ErrorKind::UnknownQuery, std::string(texts::kUnknownWindowQuery)},
      {oriel::ErrorKind::Timeout, std::string(texts::kWindowTimedOut)},
      {oriel::ErrorKind::LoopEnded, std::string(texts::kShuttingDown)},
      {oriel::ErrorKind::Io, own_words},  // no text of the shell's for it
  };
  for (const auto& [kind, text] : cases) {
    shell.backend.query_failure = oriel::Error{kind, own_words};
    EXPECT_EQ(shell.call(kLocal, group_call("Window", manage("title"))).value, text)
        << oriel::kind_name(kind);
  }
}

TEST(Groups, WindowOperationsNotCarriedNameTheirAllowlistEntry) {
  BridgeFixture shell;
  const std::vector<std::pair<std::string, std::string>> names = {
      {"setTitle", "window > setTitle"},
      {"startDragging", "window > startDragging"},
      {"close", "window > close"},
      {"print", "window > print"},
      {"setCursorIcon", "window > setCursorIcon"},
      {"toggleMaximize", "window > maximize and window > unmaximize"},
      {"__toggleMaximize", "window > maximize and window > unmaximize"},
      {"__toggleDevtools", "devtools"},
      {"setMaximizable", "window"},
      {"setFocus", "window"},
      {"nonsense", "window"},
  };
  for (const auto& [type, name] : names) {
    EXPECT_EQ(shell.call(kLocal, group_call("Window", manage(type))).value,
              texts::not_in_allowlist(name))
        << type;
    // The same name standing as the operation itself.
    EXPECT_EQ(shell.call(kLocal, group_call("Window", {{"cmd", type}})).value,
              texts::not_in_allowlist(name))
        << type;
  }
}

TEST(Groups, ShellOpenWithinTheScope) {
  BridgeFixture shell;
  const std::string scope_failure =
      texts::shell_scope_failure(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  const std::vector<std::tuple<json, json, std::optional<std::string>>> cases = {
      {{{"path", "https://oriel.dev/"}}, nullptr, std::nullopt},
      {{{"path", "mailto:a@b.c"}}, nullptr, std::nullopt},
      {{{"path", "https://oriel.dev/"}, {"with", "FireFox"}}, nullptr, "firefox"},
      {{{"path", "https://oriel.dev/"}, {"with", "chrome"}}, nullptr, "google-chrome"},
      {{{"path", "https://oriel.dev/"}, {"with", "Google Chrome"}}, nullptr, "google-chrome"},
      {{{"path", "https://oriel.dev/"}, {"with", "google-chrome"}},
       texts::unknown_program("google-chrome"),
       std::nullopt},
      {{{"path", "https://oriel.dev/"}, {"with", "sh -c rm"}},
       texts::unknown_program("sh -c rm"),
       std::nullopt},
      {{{"path", "HTTPS://oriel.dev/"}}, scope_failure, std::nullopt},
      {{{"path", "ftp://example.com/x"}}, scope_failure, std::nullopt},
      {{{"path", "file:///etc/passwd"}}, scope_failure, std::nullopt},
      {{{"path", "tel:1"}}, scope_failure, std::nullopt},
      {{{"path", "https://-x.example/"}}, scope_failure, std::nullopt},
      {{{"path", " https://oriel.dev/"}}, scope_failure, std::nullopt},
      // Control characters anywhere, though the pattern looks at the beginning alone.
      {{{"path", "https://x.y/\r\njavascript:alert(1)"}}, scope_failure, std::nullopt},
      {{{"path", "https://x.y/\n--new-window"}, {"with", "firefox"}}, scope_failure, std::nullopt},
      {{{"path", "mailto:a@b.c\t?attach=/etc/passwd"}}, scope_failure, std::nullopt},
      {{{"path", "https://x.y/\x1b[2J"}}, scope_failure, std::nullopt},
      {{{"path", "https://x.y/\x7f"}}, scope_failure, std::nullopt},
      {{{"path", "https://x.y/\xc2\x85next"}}, scope_failure, std::nullopt},  // U+0085
      {{{"path", "https://x.y/\xc2\x9f"}}, scope_failure, std::nullopt},      // U+009F
      // The line and paragraph separators end a line as the controls do.
      {{{"path", "mailto:a@b.c\u2028?attach=/etc/passwd"}}, scope_failure, std::nullopt},
      {{{"path", "https://x.y/\u2029--new-window"}}, scope_failure, std::nullopt},
      {{{"path", "https://x.y/\u2027\u202a"}}, nullptr, std::nullopt},     // neighbours are none
      {{{"path", "https://x.y/\u00a0caf\u00e9"}}, nullptr, std::nullopt},  // U+00A0 is none
      {{{"path", std::string("https://a.b/\0x", 14)}},
       texts::shell_io_failure(texts::kPathContainsNul),
       std::nullopt},
  };
  std::size_t opened = 0;
  for (const auto& [args, failure, program] : cases) {
    json message = args;
    message["cmd"] = "open";
    const Answer a = shell.call(kLocal, group_call("Shell", message));
    if (failure.is_null()) {
      EXPECT_EQ(a.callback, 1u) << args;
      EXPECT_EQ(a.value, nullptr);
      auto calls = shell.backend.open_calls();
      ASSERT_EQ(calls.size(), ++opened);
      EXPECT_EQ(calls.back().address, args["path"]);
      EXPECT_EQ(calls.back().program, program);
    } else {
      EXPECT_EQ(a.value, failure) << args;
    }
  }
  EXPECT_EQ(shell.backend.open_calls().size(), opened);

  // Double quotes are percent-encoded, so the address is always one argument.
  shell.call(kLocal, group_call("Shell", {{"cmd", "open"}, {"path", R"(https://x.y/"a b" "c)"}}));
  EXPECT_EQ(shell.backend.open_calls().back().address, "https://x.y/%22a b%22 %22c");

  shell.backend.open_result =
      oriel::Error{oriel::ErrorKind::Io, "The system cannot find the file specified. (os error 2)"};
  EXPECT_EQ(
      shell.call(kLocal, group_call("Shell", {{"cmd", "open"}, {"path", "https://oriel.dev/"}}))
          .value,
      texts::shell_io_failure("The system cannot find the file specified. (os error 2)"));
}

TEST(Groups, EventNamesAndLabelsAreValidated) {
  BridgeFixture shell;
  const std::string bad_event(texts::kInvalidEventName);
  const std::string bad_label(texts::kInvalidWindowLabel);
  const std::vector<std::pair<json, json>> cases = {
      {{{"cmd", "emit"}, {"event", "a b"}}, bad_event},
      {{{"cmd", "emit"}, {"event", "x.y"}}, bad_event},
      {{{"cmd", "emit"}, {"event", "\"];alert(1);//"}}, bad_event},
      {{{"cmd", "emit"}, {"event", "ok"}, {"windowLabel", "main window"}}, bad_label},
      {{{"cmd", "listen"}, {"event", "ok"}, {"windowLabel", "</script>"}, {"handler", 5}},
       bad_label},
      {{{"cmd", "listen"}, {"event", "bad!"}, {"windowLabel", "bad!"}, {"handler", 5}}, bad_event},
      {{{"cmd", "listen"}, {"event", "ok"}, {"handler", "5"}},
       texts::invalid_type("string \"5\"", "u32")},
      {{{"cmd", "listen"}, {"event", "ok"}, {"handler", 1.5}},
       texts::invalid_type("floating point `1.5`", "u32")},
      {{{"cmd", "unlisten"}, {"event", "ok"}, {"eventId", "1);alert(1"}},
       texts::invalid_type("string \"1);alert(1\"", "u32")},
      {{{"cmd", "emit"}, {"event", ""}}, nullptr},
      {{{"cmd", "emit"}, {"event", "oriel://Ünï-côdé/名前:x_1"}}, nullptr},
  };
  for (const auto& [message, value] : cases) {
    EXPECT_EQ(shell.call(kLocal, group_call("Event", message)).value, value) << message;
  }
}

TEST(Groups, ListenersAreRegisteredInThePageAndDecideTheClose) {
  BridgeFixture shell;
  const std::string close = "oriel://close-requested";
  EXPECT_TRUE(shell.app.handle_close_requested("main"));
  shell.post(kLocal, "__WEBVIEW_MOUSE_MOVE__");  // collects the close-requested event script

  auto scripts = shell.post(
      kLocal, group_call("Event", {{"cmd", "listen"}, {"event", close}, {"handler", 77}}));
  ASSERT_EQ(scripts.size(), 2u);  // the registration, then the answer
  EXPECT_NE(scripts[0].script.find(shell.app.run_names().registry), std::string::npos);
  EXPECT_NE(scripts[0].script.find("_77"), std::string::npos);
  const auto id = oriel::testing::parse_answer(scripts[1].script)->value;
  ASSERT_TRUE(id.is_number_unsigned());
  EXPECT_FALSE(shell.app.handle_close_requested("main"));

  shell.call(kLocal, group_call("Event", {{"cmd", "unlisten"}, {"event", close}, {"eventId", id}}));
  EXPECT_TRUE(shell.app.handle_close_requested("main"));
}

// A page that listened for the close request and then gave way to another document (a reload, a
// navigation, even to a remote page) no longer holds the window open.
TEST(Groups, ANewDocumentDropsTheListenersOfTheOneBefore) {
  BridgeFixture shell;
  const std::string close = "oriel://close-requested";
  const std::string notice = command("__initialized", R"(,"url":"x")");
  const oriel::FrameToken frame{42};
  const auto listen_from = [&](oriel::FrameToken in) {
    shell.post(kLocal, group_call("Event", {{"cmd", "listen"}, {"event", close}, {"handler", 7}}),
               "main", in);
  };
  struct Case {
    const char* what;
    std::vector<oriel::FrameToken> listening;
    std::string notice_from_url;
    oriel::FrameToken notice_from;
    bool closes_after;
  };
  const std::vector<Case> cases = {
      {"the top-level page reloads",
       {oriel::FrameToken::top()},
       kLocal,
       oriel::FrameToken::top(),
       true},
      {"the top-level page goes remote",
       {oriel::FrameToken::top()},
       kWorkspace,
       oriel::FrameToken::top(),
       true},
      {"a frame's new document", {frame}, kLocal, frame, true},
      {"the top-level page's new document takes its frames along",
       {frame},
       kLocal,
       oriel::FrameToken::top(),
       true},
      {"another frame's new document", {frame}, kLocal, oriel::FrameToken{43}, false},
      {"a frame's new document leaves the top-level page's",
       {oriel::FrameToken::top(), frame},
       kLocal,
       frame,
       false},
  };
  for (const auto& c : cases) {
    for (const auto in : c.listening) listen_from(in);
    ASSERT_FALSE(shell.app.handle_close_requested("main")) << c.what;
    shell.post(c.notice_from_url, notice, "main", c.notice_from);
    EXPECT_EQ(shell.app.handle_close_requested("main"), c.closes_after) << c.what;
    shell.post(kLocal, notice);  // a fresh start for the next case
  }

  // A frame removed from its page takes its listeners along, and only its own.
  listen_from(oriel::FrameToken::top());
  listen_from(frame);
  listen_from(oriel::FrameToken{43});
  ASSERT_EQ(shell.backend.windows().size(), 1u);
  const auto gone = shell.backend.windows()[0].on_frame_gone;
  ASSERT_TRUE(gone);
  gone(frame);
  gone(oriel::FrameToken{43});
  EXPECT_FALSE(shell.app.handle_close_requested("main")) << "the top-level page still listens";
  gone(oriel::FrameToken::top());  // never reported; the page-load notice speaks for the top level
  EXPECT_FALSE(shell.app.handle_close_requested("main"));
  shell.post(kLocal, notice);
  listen_from(frame);
  gone(frame);
  EXPECT_TRUE(shell.app.handle_close_requested("main"))
      << "the removed frame was the only listener";

  // The engine's process ended: every document of the window went with it, frames included.
  listen_from(oriel::FrameToken::top());
  listen_from(frame);
  const auto all_gone = shell.backend.windows()[0].on_documents_gone;
  ASSERT_TRUE(all_gone);
  all_gone();
  EXPECT_TRUE(shell.app.handle_close_requested("main"))
      << "no document is left to decide the close";
}

// Where the backend tells documents apart, every registration belongs to the document that made
// it: each document announces itself once, its successor in the frame ends what it registered, a
// registration for a document the frame no longer holds is dropped, and events go only to the
// documents that registered for them.
TEST(Documents, RegistrationsLiveAndDieWithTheirDocument) {
  using oriel::FrameToken;
  BridgeFixture shell;
  const std::string close = "oriel://close-requested";
  const std::string notice = command("__initialized", R"(,"url":"x")");
  const FrameToken top1{0, 101}, top2{0, 102}, frame1{42, 201}, frame2{42, 202}, frame3{43, 301};
  const auto announce = [&](FrameToken document, const std::string& url = kLocal) {
    shell.post(url, notice, "main", document);
  };
  const auto listen = [&](FrameToken document,
                          const std::string& event = "oriel://close-requested") {
    shell.post(kLocal, group_call("Event", {{"cmd", "listen"}, {"event", event}, {"handler", 7}}),
               "main", document);
  };
  const auto closes = [&] { return shell.app.handle_close_requested("main"); };

  announce(top1);
  announce(frame1);
  listen(frame1);
  // The top-level document posting its notice again, as any page can, erases nothing.
  announce(top1);
  announce(top1, kWorkspace);
  EXPECT_FALSE(closes()) << "the frame's listener survives repeated notices";

  // The frame's next document ends what the one before registered there; a registration that
  // arrives for the document it replaced is dropped.
  announce(frame2);
  EXPECT_TRUE(closes());
  listen(frame1);
  EXPECT_TRUE(closes()) << "a late registration of a replaced document";
  listen(frame2);
  EXPECT_FALSE(closes());

  // A new top-level document ends every frame's registrations made under the one before, and a
  // frame document of the old page that registers late is not heard either.
  announce(top2);
  EXPECT_TRUE(closes());
  listen(frame2);
  listen(top1);
  EXPECT_TRUE(closes()) << "late registrations of documents of the page before";

  // Events go to the documents that listen, each named with its document, and to no other.
  announce(frame3);
  listen(frame3, "oriel://resize");
  shell.app.handle_event(
      "main", oriel::WindowEvent{oriel::WindowEventKind::Resize, oriel::PhysicalSize{1, 1}});
  std::vector<FrameToken> delivered;
  for (const auto& e : shell.post(kLocal, "__WEBVIEW_MOUSE_MOVE__")) {
    if (e.script.find(shell.app.run_names().dispatch) != std::string::npos)
      delivered.push_back(e.frame);
  }
  EXPECT_EQ(delivered, (std::vector<FrameToken>{frame3}));

  // The frame gone, or every document of the window at once: nothing of theirs decides the close.
  listen(top2);
  listen(frame3);
  shell.backend.windows()[0].on_frame_gone(FrameToken{43});
  EXPECT_FALSE(closes()) << "the top-level document still listens";
  shell.backend.windows()[0].on_documents_gone();
  EXPECT_TRUE(closes());
}

// A document whose successor runs no script never hears of it and never announces itself: the
// backend reports the old document's end when the engine commits the next one, and what it
// registered ends then. A report about a document that its frame no longer holds ends nothing of
// the one it holds now.
TEST(Documents, RegistrationsEndWithTheirDocumentWithoutASuccessorsNotice) {
  using oriel::FrameToken;
  BridgeFixture shell;
  const std::string notice = command("__initialized", R"(,"url":"x")");
  const FrameToken top1{0, 101}, top2{0, 102}, frame1{42, 201}, frame2{42, 202}, other{43, 301};
  const auto announce = [&](FrameToken document) { shell.post(kLocal, notice, "main", document); };
  const auto listen = [&](FrameToken document) {
    shell.post(
        kLocal,
        group_call("Event",
                   {{"cmd", "listen"}, {"event", "oriel://close-requested"}, {"handler", 7}}),
        "main", document);
  };
  const auto closes = [&] { return shell.app.handle_close_requested("main"); };
  const auto ended = shell.backend.windows()[0].on_document_ended;
  ASSERT_TRUE(ended);

  announce(top1);
  announce(frame1);
  listen(frame1);
  announce(other);
  listen(other);
  ended(frame1);
  EXPECT_FALSE(closes()) << "the other frame's document still listens";
  ended(other);
  EXPECT_TRUE(closes()) << "both listening documents ended";
  listen(frame1);
  EXPECT_TRUE(closes()) << "a late registration of an ended document";

  // A stale report: the frame holds a newer document, whose registrations stay.
  announce(frame2);
  listen(frame2);
  ended(frame1);
  EXPECT_FALSE(closes());

  // The top-level document ended: so did everything registered under it, frames included, and
  // nothing of the page before it can register until the next document announces itself.
  listen(top1);
  ended(top1);
  EXPECT_TRUE(closes());
  listen(top1);
  listen(frame2);
  EXPECT_TRUE(closes());
  announce(top2);
  listen(top2);
  ended(top1);
  EXPECT_FALSE(closes()) << "a report about the page before ends nothing of the new one";
}

// Only documents that registered through the bridge hear the window: a remote page, which the
// bridge refuses, never does, whatever it writes into its own globals; file paths included.
TEST(Documents, RefusedPagesHearNothing) {
  using oriel::FrameToken;
  BridgeFixture shell;
  const FrameToken remote{0, 7};
  shell.post(kWorkspace, command("__initialized", R"(,"url":"x")"), "main", remote);
  const auto refused = shell.call(
      kWorkspace,
      group_call("Event", {{"cmd", "listen"}, {"event", "oriel://file-drop"}, {"handler", 7}}));
  EXPECT_EQ(refused.callback, 2u);
  shell.app.handle_event("main", oriel::WindowEvent{oriel::WindowEventKind::FileDrop,
                                                    oriel::FilePaths{"/home/user/secret.txt"}});
  shell.app.handle_event(
      "main", oriel::WindowEvent{oriel::WindowEventKind::Resize, oriel::PhysicalSize{1, 1}});
  EXPECT_TRUE(shell.post(kWorkspace, "__WEBVIEW_MOUSE_MOVE__").empty())
      << "nothing evaluated anywhere";
}

TEST(Groups, EmitReachesTheLabelledWindowOrAll) {
  BridgeFixture shell(with_remote_access());
  for (const char* label : {"main", "second"}) {
    shell.post(kLocal, group_call("Event", {{"cmd", "listen"}, {"event", "ping"}, {"handler", 7}}),
               label);
  }
  auto scripts = shell.post(
      kLocal, group_call("Event", {{"cmd", "emit"}, {"event", "ping"}, {"payload", {{"n", 1}}}}));
  std::vector<std::string> labels;
  for (const auto& s : scripts) {
    if (s.script.find(shell.app.run_names().dispatch) != std::string::npos)
      labels.push_back(s.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "second"}));

  scripts = shell.post(
      kLocal, group_call("Event", {{"cmd", "emit"}, {"event", "ping"}, {"windowLabel", "second"}}));
  labels.clear();
  for (const auto& s : scripts) {
    if (s.script.find(shell.app.run_names().dispatch) != std::string::npos)
      labels.push_back(s.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"second"}));
}

TEST(Windows, TheLastWindowGoneEndsTheLoop) {
  BridgeFixture shell(with_remote_access());
  shell.app.handle_destroyed("second");
  EXPECT_FALSE(shell.backend.exit_code().has_value());
  shell.app.handle_destroyed("main");
  EXPECT_EQ(shell.backend.exit_code(), 0);
}

// A frame inside the page posts too: everything that answers it, whether computed at once or on
// the worker pool, is evaluated in that frame, and so are the events it listens for.
TEST(Frames, AnswersAndListenersStayWithTheSendingFrame) {
  BridgeFixture shell;
  const oriel::FrameToken frame{42};
  const std::string kFrame = oriel::testing::local_address("/frame.html");
  const auto frames_of = [](const std::vector<oriel::RecordingBackend::Evaluation>& scripts) {
    std::vector<std::uint64_t> out;
    for (const auto& s : scripts) out.push_back(s.frame.value);
    return out;
  };
  const std::vector<std::uint64_t> in_frame{42};
  const std::vector<std::string> calls = {
      command("greet"),                            // answered by the handler, at once
      command("plugin:demo|run"),                  // refused at once
      group_call("App", {{"cmd", "getAppName"}}),  // answered from the worker pool
      group_call("Window", manage("title")),       // likewise, through the backend
      group_call("Shell", {{"cmd", "open"}, {"path", "ftp://x"}}),  // refused on the pool
      "not json",                                                   // the console error
  };
  for (const auto& text : calls)
    EXPECT_EQ(frames_of(shell.post(kFrame, text, "main", frame)), in_frame) << text;

  // A remote frame's refusal goes back to that frame as well.
  EXPECT_EQ(frames_of(shell.post(kWorkspace, command("greet"), "main", frame)), in_frame);

  const std::string ping = "oriel://ping";
  auto scripts =
      shell.post(kFrame, group_call("Event", {{"cmd", "listen"}, {"event", ping}, {"handler", 7}}),
                 "main", frame);
  ASSERT_EQ(frames_of(scripts),
            (std::vector<std::uint64_t>{42, 42}));  // the registration and the answer
  const auto id = oriel::testing::parse_answer(scripts[1].script)->value;

  // The event reaches the frame that listens, and no other document.
  const auto dispatched_in = [&](const std::vector<oriel::RecordingBackend::Evaluation>& all) {
    std::vector<std::uint64_t> out;
    for (const auto& s : all) {
      if (s.script.find(shell.app.run_names().dispatch) != std::string::npos)
        out.push_back(s.frame.value);
    }
    return out;
  };
  EXPECT_EQ(
      dispatched_in(shell.post(kLocal, group_call("Event", {{"cmd", "emit"}, {"event", ping}}))),
      in_frame);
  shell.app.handle_event(
      "main", oriel::WindowEvent{oriel::WindowEventKind::Resize, oriel::PhysicalSize{1, 1}});
  EXPECT_EQ(dispatched_in(shell.post(kLocal, "__WEBVIEW_MOUSE_MOVE__")),
            (std::vector<std::uint64_t>{}))
      << "nobody listens for resize";

  scripts = shell.post(kFrame,
                       group_call("Event", {{"cmd", "unlisten"}, {"event", ping}, {"eventId", id}}),
                       "main", frame);
  EXPECT_EQ(frames_of(scripts), (std::vector<std::uint64_t>{42, 42}));
  EXPECT_EQ(
      dispatched_in(shell.post(kLocal, group_call("Event", {{"cmd", "emit"}, {"event", ping}}))),
      (std::vector<std::uint64_t>{}));
}

// A backend that calls the page's callbacks itself gets each answer as the callback number and
// the value, in the sending document, on the main thread, and no script for it.
class AnsweringBackend final : public oriel::RecordingBackend {
 public:
  struct Delivered {
    oriel::FrameToken frame;
    oriel::CallbackAnswer answer;
    bool on_main_thread;
  };
  void answer(const std::string& label, oriel::FrameToken frame,
              const oriel::CallbackAnswer& answer) override {
    EXPECT_EQ(label, "main");
    answers.push_back({frame, answer, std::this_thread::get_id() == main_thread});
  }
  std::thread::id main_thread = std::this_thread::get_id();
  std::vector<Delivered> answers;
};

TEST(Answers, ABackendMayCallTheCallbacksItself) {
  AnsweringBackend backend;
  auto settings = std::make_shared<const oriel::AppSettings>(oriel::testing::basic_settings());
  oriel::Application app(
      [](oriel::InvokeRequest request) {
        std::move(request.reply).resolve({{"text", "a\u2028b \"q\""}});
      },
      settings, backend);
  ASSERT_TRUE(app.build().ok());
  const oriel::FrameToken frame{42};
  const auto post = [&](const std::string& url, const std::string& text) {
    app.handle_message("main", url, text, frame);
    do {
      app.wait_for_workers();
    } while (backend.run_posted() > 0);
  };
  post(kLocal, R"({"cmd":"greet","callback":11,"error":12})");
  post(kWorkspace, R"({"cmd":"greet","callback":21,"error":22})");
  post(
      kLocal,
      R"({"cmd":"orielGroup","callback":31,"error":32,"__orielModule":"App","message":{"cmd":"getAppName"}})");

  ASSERT_EQ(backend.answers.size(), 3u);
  EXPECT_TRUE(backend.evaluations().empty());
  const std::uint32_t expected_callbacks[] = {11, 22, 31};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& delivered = backend.answers[i];
    EXPECT_EQ(delivered.answer.callback, expected_callbacks[i]);
    EXPECT_EQ(delivered.frame, frame);
    EXPECT_TRUE(delivered.on_main_thread) << i;
    EXPECT_TRUE(json::accept(delivered.answer.literal)) << delivered.answer.literal;
  }
  // The line separator travels escaped, so the text is also a safe script literal.
  EXPECT_EQ(backend.answers[0].answer.literal, R"({"text":"a\u2028b \"q\""})");
  EXPECT_NE(backend.answers[1].answer.literal.find("workspace.lumivar.app"), std::string::npos);
  EXPECT_EQ(json::parse(backend.answers[2].answer.literal), "Lumivar");
}

TEST(Answers, ValuesAreWrittenAsJsonThatIsAlsoAScriptLiteral) {
  struct Case {
    json value;
    std::string literal;
  };
  const std::vector<Case> cases = {
      {"Hello, bench! You've been greeted from C++!",
       R"("Hello, bench! You've been greeted from C++!")"},
      {"", R"("")"},
      {" ~", R"(" ~")"},
      {"a \"quote\" and \\", R"("a \"quote\" and \\")"},
      {"tab\tline\n\x01\x1f", R"("tab\tline\n\u0001\u001f")"},
      {"del \x7f", "\"del \x7f\""},
      {"Zoë 日本語 🎉", "\"Zoë 日本語 🎉\""},
      {"\u2028 and \u2029", R"("\u2028 and \u2029")"},
      {"bad \xff byte", "\"bad \xEF\xBF\xBD byte\""},
      {json{{"k", "v"}, {"n", 1}}, R"({"k":"v","n":1})"},
      {json::array({1, "x", nullptr}), R"([1,"x",null])"},
  };
  for (const auto& c : cases) EXPECT_EQ(oriel::script_literal(c.value), c.literal) << c.literal;
}

TEST(Answers, TheScriptFormCallsTheCallbackOrWarns) {
  EXPECT_EQ(oriel::callback_script(7, std::string_view("[1]")),
            "if(typeof window[\"_7\"]===\"function\")window[\"_7\"]([1]);else " +
                oriel::missing_callback_script(7));
  EXPECT_EQ(oriel::missing_callback_script(4294967295u),
            "console.warn(" + oriel::script_literal(texts::missing_callback(4294967295u)) + ")");
}

// In a script a member named "__proto__" is written with a computed name, so that the page gets
// that member, as JSON would give it, rather than an object with another prototype. A text that
// merely holds those characters is left alone.
TEST(Answers, ScriptsGiveAMemberNamedProtoAsAMember) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"__proto__":{"polluted":1},"own":1})", R"({["__proto__"]:{"polluted":1},"own":1})"},
      {R"([{"a":{"__proto__":null}}])", R"([{"a":{["__proto__"]:null}}])"},
      {R"({"__proto__":"__proto__"})", R"({["__proto__"]:"__proto__"})"},
      {R"(["__proto__",{"x":""__proto__":"}])", R"(["__proto__",{"x":""__proto__":"}])"},
      {R"({"x\":"__proto__"})", R"({"x\":"__proto__"})"},
      {R"({"__proto__x":1})", R"({"__proto__x":1})"},
      {R"("plain")", R"("plain")"},
  };
  for (const auto& [literal, expression] : cases) {
    EXPECT_EQ(oriel::script_expression(literal), expression) << literal;
    EXPECT_NE(oriel::callback_script(3, std::string_view(literal)).find("](" + expression + ");"),
              std::string::npos)
        << literal;
  }
  const auto event = oriel::event_delivery_script(
      "d", "e", std::nullopt, json::parse(R"({"__proto__":{"polluted":1},"own":1})"));
  EXPECT_NE(event.find(R"("payload":{["__proto__"]:{"polluted":1},"own":1})"), std::string::npos)
      << event;
}

TEST(Groups, AnswersComeFromTheWorkerPool) {
  BridgeFixture shell;
  // Queue the call without draining the main thread's queue: the answer waits there.
  shell.app.handle_message("main", kLocal, group_call("App", {{"cmd", "getAppName"}}));
  shell.app.wait_for_workers();
  EXPECT_TRUE(shell.backend.evaluations().empty());
  EXPECT_EQ(shell.backend.run_posted(), 1u);
  EXPECT_EQ(shell.backend.evaluations().size(), 1u);
}

}  // namespace

namespace {

TEST(Windows, BuildHandsTheBackendEverythingAWindowNeeds) {
  auto settings = oriel::testing::basic_settings();
  settings.windows.front().start_address = *oriel::Url::parse("https://workspace.lumivar.app/");
  settings.windows.front().start_maximized = true;
  settings.assets = std::make_shared<const oriel::AssetTable>(*oriel::AssetTable::build({}));
  oriel::testing::BridgeFixture shell(std::move(settings));
  ASSERT_EQ(shell.backend.windows().size(), 1u);
  const oriel::WindowSpec& spec = shell.backend.windows().front();
  EXPECT_EQ(spec.start_url, "https://workspace.lumivar.app/");
  EXPECT_EQ(spec.startup_scripts.size(), 4u);
  EXPECT_TRUE(spec.settings->start_maximized);
  // No data root: no profile folder, the engine's default.
  EXPECT_FALSE(spec.profile_dir.has_value());
}

TEST(Windows, OnlyAFixedRuntimeNamesARuntimeFolder) {
  using Mode = oriel::WebViewInstallMode;
  for (Mode mode : {Mode::Skip, Mode::DownloadBootstrapper, Mode::EmbedBootstrapper,
                    Mode::OfflineInstaller, Mode::FixedRuntime}) {
    auto settings = oriel::testing::basic_settings();
    settings.bundle.webview_install_mode = mode;
    settings.bundle.fixed_runtime_folder = "webview-runtime";
    oriel::testing::BridgeFixture shell(std::move(settings));
    ASSERT_EQ(shell.backend.windows().size(), 1u);
    const auto& folder = shell.backend.windows().front().fixed_runtime_folder;
    if (mode == Mode::FixedRuntime) {
      EXPECT_EQ(folder, std::filesystem::path("webview-runtime"));
    } else {
      EXPECT_FALSE(folder.has_value()) << static_cast<int>(mode);
    }
  }
}

TEST(Windows, ProfileFolderIsCreatedWithItsParentsOrStartUpFails) {
  const auto root = std::filesystem::temp_directory_path() /
                    ("oriel-profile-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(root);
  {
    oriel::RecordingBackend backend;
    backend.data_root_ = root / "a" / "b";
    auto settings = std::make_shared<const oriel::AppSettings>(oriel::testing::basic_settings());
    oriel::Application app(nullptr, settings, backend);
    ASSERT_TRUE(app.build().ok());
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "com.example.test"));
    EXPECT_EQ(backend.windows().front().profile_dir, root / "a" / "b" / "com.example.test");
  }
  {
    // A file where the folder should be: the window is not created.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::ofstream(root / "blocked") << "x";
    oriel::RecordingBackend backend;
    backend.data_root_ = root / "blocked";
    auto settings = std::make_shared<const oriel::AppSettings>(oriel::testing::basic_settings());
    oriel::Application app(nullptr, settings, backend);
    auto built = app.build();
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().kind, oriel::ErrorKind::Profile);
    EXPECT_TRUE(backend.windows().empty());
  }
  std::filesystem::remove_all(root);
}

TEST(Windows, DuplicateLabelsAndDataAddressesAreRefused) {
  auto settings = oriel::testing::basic_settings();
  settings.windows.push_back(settings.windows.front());
  {
    oriel::RecordingBackend backend;
    oriel::Application app(nullptr, std::make_shared<const oriel::AppSettings>(std::move(settings)),
                           backend);
    auto built = app.build();
    ASSERT_FALSE(built.ok());
    EXPECT_NE(built.error().message.find("already exists"), std::string::npos);
  }
  settings = oriel::testing::basic_settings();
  settings.windows.front().start_address = *oriel::Url::parse("data:text/html,hi");
  oriel::RecordingBackend backend;
  oriel::Application app(nullptr, std::make_shared<const oriel::AppSettings>(std::move(settings)),
                         backend);
  EXPECT_FALSE(app.build().ok());
  EXPECT_TRUE(backend.windows().empty());
}

}  // namespace

namespace {

// A dropped file is reachable itself; a dropped folder with its direct entries but not what
// lies in its subfolders; nothing else. The page hears of the drop with the paths as they came.
TEST(Windows, DroppedFilesJoinTheFileScopeBeforeThePageHears) {
  namespace fs = std::filesystem;
  const auto root =
      fs::temp_directory_path() / ("oriel-drop-" + std::to_string(std::random_device{}()));
  fs::create_directories(root / "folder" / "sub");
  std::ofstream(root / "one.txt") << "1";
  std::ofstream(root / "other.txt") << "2";
  std::ofstream(root / "folder" / "direct.txt") << "3";
  std::ofstream(root / "folder" / "sub" / "deep.txt") << "4";
  const std::string file = (root / "one.txt").string(), folder = (root / "folder").string();

  BridgeFixture shell;
  shell.post(
      kLocal,
      group_call("Event", {{"cmd", "listen"}, {"event", "oriel://file-drop"}, {"handler", 7}}));
  const auto& scope = shell.app.file_scope();
  EXPECT_FALSE(scope.allows(root / "one.txt"));
  shell.app.handle_event(
      "main", oriel::WindowEvent{oriel::WindowEventKind::FileDrop, oriel::FilePaths{file, folder}});

  struct Case {
    fs::path path;
    bool allowed;
  };
  for (const auto& [path, allowed] : std::vector<Case>{
           {root / "one.txt", true},
           {root / "folder", true},
           {root / "folder" / "direct.txt", true},
           {root / "folder" / "sub", true},  // an entry of the folder, not its contents
           {root / "folder" / "sub" / "deep.txt", false},
           {root / "folder" / "sub" / ".." / ".." / "other.txt", false},
           {root / "other.txt", false},
           {root, false},
       }) {
    EXPECT_EQ(scope.allows(path), allowed) << path;
  }

  const auto scripts = shell.post(kLocal, "__WEBVIEW_MOUSE_MOVE__");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_NE(scripts[0].script.find("oriel://file-drop"), std::string::npos);
  EXPECT_NE(scripts[0].script.find(json(file).dump()), std::string::npos);
  fs::remove_all(root);
}

}  // namespace

namespace {

// Pages hear the name of the operating system that the backend reports; one that the protocol's
// table names no other way is "unknown", never another platform's name.
TEST(Platforms, PagesHearTheBackendsSystemByName) {
  const std::pair<oriel::OperatingSystem, std::string> cases[] = {
      {oriel::OperatingSystem::Windows, "windows"},
      {oriel::OperatingSystem::Linux, "linux"},
      {oriel::OperatingSystem::Unknown, "unknown"},
  };
  for (const auto& [system, name] : cases) {
    oriel::Platform platform;
    platform.system = system;
    BridgeFixture shell(oriel::testing::basic_settings(), nullptr, platform);
    ASSERT_EQ(shell.backend.windows().size(), 1u);
    const auto& scripts = shell.backend.windows().front().startup_scripts;
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_NE(scripts[3].find("const PLATFORM = \"" + name + "\";"), std::string::npos) << name;
  }
}

}  // namespace
