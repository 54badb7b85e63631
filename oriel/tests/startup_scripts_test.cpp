// The start-up scripts as assembled from the embedded files, and the native side's scripts that
// reach their globals. Where node is installed, the scripts also run in it against a small
// stand-in for the page, so that the builders are checked by what they do, not by their text.
#include "bridge/startup_scripts.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "bridge/page_names.hpp"
#include "bridge/uuid.hpp"

#ifdef _WIN32
// The Windows C runtime spells these two with an underscore; the macros let run_in_node use one
// spelling.
#define popen _popen
#define pclose _pclose
#endif

namespace oriel {
namespace {

using nlohmann::json;

// The inputs that the tests start from and then alter. The identifiers are fixed, so the scripts
// come out the same at each run. The platform is not set here, and a test below relies on its
// default being windows.
StartupScriptInputs lumivar_inputs() {
  StartupScriptInputs inputs;
  inputs.channel = PostChannel::HostObject;
  inputs.window_label = "main";
  inputs.window_labels = {"main"};
  inputs.names = EventScriptNames{"3f2a9c1e-8b7d-4e6f-a5c4-1d2e3f4a5b6c",
                                  "9e8d7c6b-5a49-4837-b261-50f4e3d2c1b0"};
  return inputs;
}

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Gives the name as a JSON literal with its quotes, so that a search finds the whole name and not
// a part of a longer one.
std::string json_text(std::string_view name) { return json(std::string(name)).dump(); }

// Walks the eight combinations of channel, frozen prototype and global object. The order of the
// four scripts matters, as the tests pick them by index: 0 holds the channel to the host, 2 the
// window list and 3 the main script.
TEST(StartupScripts, EveryVariantIsFourScriptsWithNoPlaceholderLeft) {
  const std::regex placeholder(R"(\{\{[^}]*\}\})");
  for (const auto channel : {PostChannel::HostObject, PostChannel::MessageHandler}) {
    for (const bool freeze : {false, true}) {
      for (const bool global_object : {false, true}) {
        auto inputs = lumivar_inputs();
        inputs.channel = channel;
        inputs.freeze_prototype = freeze;
        inputs.with_global_script_object = global_object;
        const auto scripts = startup_scripts(inputs);
        // Must be an ASSERT, because the lines below index up to 3.
        ASSERT_EQ(scripts.size(), 4u);
        for (const auto& script : scripts) {
          EXPECT_FALSE(std::regex_search(script, placeholder)) << script.substr(0, 200);
        }
        // Comparing with the flag checks both ways: the text must be there when the flag is on and
        // gone when it is off. The two channel checks below likewise demand one channel and forbid
        // the other.
        EXPECT_EQ(contains(scripts[3], "Object.freeze(Object.prototype)"), freeze);
        EXPECT_EQ(contains(scripts[3], "globalShortcut:"), global_object);
        EXPECT_EQ(contains(scripts[0], "window.chrome.webview.postMessage"),
                  channel == PostChannel::HostObject);
        EXPECT_EQ(contains(scripts[0], "window.webkit.messageHandlers[" +
                                           json_text(page_names::kMessageHandler) + "]"),
                  channel == PostChannel::MessageHandler);
      }
    }
  }
}

TEST(StartupScripts, NamesComeFromThePageNames) {
  const auto inputs = lumivar_inputs();
  const auto scripts = startup_scripts(inputs);
  EXPECT_TRUE(contains(scripts[0], json_text(page_names::kMessageShim)));
  EXPECT_TRUE(contains(scripts[0], json_text(page_names::kLeftMouseDown)));
  EXPECT_TRUE(contains(scripts[0], json_text(page_names::kMouseMove)));
  EXPECT_TRUE(contains(scripts[1], json_text(page_names::kPostMessage)));
  EXPECT_TRUE(contains(scripts[2], json_text(page_names::kWindowList)));
  EXPECT_TRUE(contains(scripts[2], R"(windows: [{"label":"main"}])"));
  EXPECT_TRUE(contains(scripts[2], R"(current: {"label":"main"})"));
  // The names come from the constants themselves, so a constant that is changed fails here if the
  // script still spells the old name by hand.
  for (const auto name : {page_names::kPattern, page_names::kBridgeEntry, page_names::kGlobalObject,
                          page_names::kInvoke, protocol::kGroupMember, protocol::kGroupCommand,
                          protocol::kPageLoadCommand, page_names::kDragRegionAttribute,
                          protocol::kEventPrefix, page_names::kShellVersionOperation}) {
    EXPECT_TRUE(contains(scripts[3], json_text(name))) << name;
  }
  EXPECT_TRUE(contains(scripts[3], json_text(inputs.names.dispatch)));
  EXPECT_TRUE(contains(scripts[3], json_text(inputs.names.registry)));
  EXPECT_TRUE(contains(scripts[3], "const PLATFORM = \"windows\";"));
}

TEST(StartupScripts, WindowLabelsEnterAsJson) {
  auto inputs = lumivar_inputs();
  inputs.window_label = "a\"b";
  inputs.window_labels = {"main", "x\\y\xE2\x80\xA8"};
  const auto scripts = startup_scripts(inputs);
  EXPECT_TRUE(contains(scripts[2], R"([{"label":"main"},{"label":"x\\y\u2028"}])")) << scripts[2];
  EXPECT_TRUE(contains(scripts[2], R"({"label":"a\"b"})"));
}

TEST(StartupScripts, AssemblyRefusesWhatItDoesNotKnow) {
  const auto inputs = lumivar_inputs();
  // Covers unknown names, sections left open or closed without a start, and markers in the wrong
  // form. The next test accepts App.getAppName, so in Window.getAppName it is the group in front
  // that is wrong.
  for (const char* broken : {
           "x = {{no_such_name}};",
           "/*{{#no_such_flag}}*/ a /*{{/no_such_flag}}*/",
           "/*{{#freeze_prototype}}*/ never closed",
           "stray /*{{/freeze_prototype}}*/",
           "{{#freeze_prototype}} outside a comment {{/freeze_prototype}}",
           "/*{{>no_such_script}}*/",
           "x = {{unterminated;",
           // Names of the protocol that its table does not hold.
           "x = {{group:Nope}};",
           "x = {{operation:App.nope}};",
           "x = {{operation:App}};",
           "x = {{operation:Window.getAppName}};",
           "x = {{window:nope}};",
           "x = {{window:manage}};",
       }) {
    EXPECT_THROW(expand_startup_script(broken, inputs), std::logic_error) << broken;
  }
}

TEST(StartupScripts, AssemblyFillsValuesSectionsAndInclusions) {
  auto inputs = lumivar_inputs();
  inputs.freeze_prototype = true;
  // With the flag on, the markers go together with their comment signs and the body stays. The
  // platform enters as a JSON literal, so its quotes are part of the result.
  EXPECT_EQ(expand_startup_script(
                "a/*{{#freeze_prototype}}*/b{{platform}}/*{{/freeze_prototype}}*/c", inputs),
            "ab\"windows\"c");
  // With the flag off, the body goes along with its markers.
  inputs.freeze_prototype = false;
  EXPECT_EQ(expand_startup_script("a/*{{#freeze_prototype}}*/b/*{{/freeze_prototype}}*/c", inputs),
            "ac");
  // A value is inserted once and never read again as a template.
  inputs.platform = "{{platform}}";
  EXPECT_EQ(expand_startup_script("{{platform}}", inputs), "\"{{platform}}\"");
  // An inclusion brings in another embedded script, recognised by the same text that marks the
  // global object in the variants above.
  EXPECT_TRUE(contains(expand_startup_script("/*{{>global_object}}*/", inputs), "globalShortcut:"));
  // The protocol's names, carried or refused, as the table writes them.
  EXPECT_EQ(
      expand_startup_script("{{group:Fs}} {{operation:App.getAppName}} {{operation:Fs.exists}} "
                            "{{window:isVisible}} {{window:setTitle}}",
                            inputs),
      R"("Fs" "getAppName" "exists" "isVisible" "setTitle")");
}

TEST(Uuid, VersionFourInLowerCase) {
  std::set<std::string> seen;
  // A version 4 UUID has 122 random bits, so a repeat among 200 draws would point to a poor random
  // source, not to chance.
  for (int i = 0; i < 200; ++i) {
    const std::string uuid = random_uuid_v4();
    // The fixed 4 is the version. The fourth group starts with 8, 9, a or b because its top two
    // bits, the variant, are 10.
    ASSERT_TRUE(std::regex_match(
        uuid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << uuid;
    EXPECT_TRUE(is_uuid_v4(uuid));
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 200u);
  // One draw gives both names. They must differ, since delivery goes through dispatch and
  // listening through registry, and equal names would make the two collide in the page.
  const auto names = EventScriptNames::draw();
  EXPECT_TRUE(is_uuid_v4(names.dispatch));
  EXPECT_TRUE(is_uuid_v4(names.registry));
  EXPECT_NE(names.dispatch, names.registry);
}

// Each refused text departs from the accepted one in a single respect, so a failure shows which
// rule was lost.
TEST(Uuid, RecognisesOnlyTheCanonicalForm) {
  EXPECT_TRUE(is_uuid_v4("3f2a9c1e-8b7d-4e6f-a5c4-1d2e3f4a5b6c"));
  for (const char* bad : {
           "3F2A9C1E-8B7D-4E6F-A5C4-1D2E3F4A5B6C",  // upper case
           "3f2a9c1e-8b7d-1e6f-a5c4-1d2e3f4a5b6c",  // version 1
           "3f2a9c1e-8b7d-4e6f-c5c4-1d2e3f4a5b6c",  // variant 110
           "3f2a9c1e8b7d4e6fa5c41d2e3f4a5b6c",      // no hyphens
           "3f2a9c1e-8b7d-4e6f-a5c4-1d2e3f4a5b6",   // short
           "3f2a9c1e-8b7d-4e6f-a5c4-1d2e3f4a5b6g",  // not hexadecimal
       }) {
    EXPECT_FALSE(is_uuid_v4(bad)) << bad;
  }
}

// Identifiers are numbers by type: a text cannot take their place.
static_assert(!std::is_invocable_v<decltype(&listen_script), std::string_view, std::string_view,
                                   const std::optional<std::string>&, std::string, std::uint32_t>);
// The same with the text in the last place: a number type on one identifier says nothing about the
// other.
static_assert(!std::is_invocable_v<decltype(&listen_script), std::string_view, std::string_view,
                                   const std::optional<std::string>&, std::uint32_t, std::string>);
static_assert(!std::is_invocable_v<decltype(&unlisten_script), std::string_view, std::string_view,
                                   std::string>);

// Text that would change a script if it were pasted in as script text.
const std::string kHostileEvent =
    "ev\"'\\\n\xE2\x80\xA8\xE2\x80\xA9</script><script>window.owned=1</script>\");window.owned=1;/"
    "/";
// Pasted in raw, the opening quote and bracket would close the string and the index around it, and
// the rest would run and set window.owned.
const std::string kHostileLabel = "lab\"];window.owned=1;//\xE2\x80\xA8'";

// Builds each kind of native script with the hostile texts and looks at the resulting text alone;
// what the scripts do is checked further down, in node.
TEST(NativeScripts, PageValuesStayInsideTheirLiterals) {
  const auto names = lumivar_inputs().names;
  for (const auto& script : {
           listen_script(names.registry, kHostileEvent, kHostileLabel, 1, 2),
           unlisten_script(names.registry, kHostileEvent, 1),
           event_delivery_script(names.dispatch, kHostileEvent, kHostileLabel,
                                 json{{"x", kHostileEvent}}),
           remove_window_script(kHostileLabel),
       }) {
    // A raw line end or separator could break a literal or end a comment, so all three must have
    // been escaped.
    EXPECT_FALSE(contains(script, "\xE2\x80\xA8")) << script;
    EXPECT_FALSE(contains(script, "\xE2\x80\xA9")) << script;
    EXPECT_FALSE(contains(script, "\n")) << script;
    EXPECT_FALSE(contains(script, "lab\"]")) << script;  // the label's quote left unescaped
  }
  // A missing label is written as the bare word null, not as a string. The last argument, 8,
  // becomes the page's global _8, just as the harness defines _101 to _103 for its callbacks.
  EXPECT_TRUE(contains(listen_script(names.registry, "e", std::nullopt, 7, 8), "windowLabel:null"));
  EXPECT_TRUE(contains(listen_script(names.registry, "e", std::nullopt, 7, 8), "window[\"_8\"]"));
}

// Runs the four scripts and then each step in node, with just enough of a page around them;
// prints what the listeners saw and the state of the page.
constexpr const char* kNodeHarness = R"js(
const input = JSON.parse(require('fs').readFileSync(process.argv[2], 'utf8'));
globalThis.window = globalThis;
const posted = [];
// The host's side of the channel: an ask ("?" and the shim's secret) is answered with the secret,
// the document's token, which every other text carries in front, and its number.
const token = '0123456789abcdef0123456789abcdef';
const webview = new EventTarget();
webview.postMessage = (text) => {
  if (!(text.length === 33 && text[0] === '?')) {
    posted.push(text.startsWith(token) ? text.slice(token.length) : 'without the token: ' + text);
    return;
  }
  const event = new Event('message');
  Object.defineProperty(event, 'data', { value: text.slice(1) + token + '1' });
  webview.dispatchEvent(event);
};
globalThis.chrome = { webview };
globalThis.addEventListener = () => {};
globalThis.document = {
  readyState: 'complete',
  body: { addEventListener() {} },
  addEventListener() {},
  querySelector() { return null; },
};
Object.defineProperty(globalThis, 'navigator', { value: { userAgent: 'node' }, configurable: true });
globalThis.location = { href: 'https://oriel.localhost/' };
globalThis.Element = class {};
const calls = [];
for (const id of [101, 102, 103]) {
  Object.defineProperty(window, '_' + id, {
    value: (e) => calls.push(['h' + id, e.id, e.windowLabel, e.payload]),
    configurable: true,
  });
}
for (const script of input.scripts) (0, eval)(script);
for (const step of input.steps) (0, eval)(step);
process.stdout.write(JSON.stringify({
  calls,
  windows: window[input.windowList].windows.map((w) => w.label),
  owned: typeof window.owned,
  posted: posted.map((text) => JSON.parse(text).cmd),
  parsed: globalThis.parsed,
}));
)js";

// Node runs on the build machine; the Windows build of this test (under Wine) goes without it.
bool node_available() {
#ifdef _WIN32
  return false;
#else
  // A status of zero means that the shell found node and it ran; its output is thrown away.
  return std::system("node --version > /dev/null 2>&1") == 0;
#endif
}

// Runs the harness on the given input and returns the JSON it prints. Error output is joined to
// the normal output, so when a script throws, the text does not parse and the failure shows what
// node said. In that case the test is marked as failed and a null value returned.
json run_in_node(const json& input) {
  // The random part keeps runs at the same time out of each other's files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("oriel-startup-scripts-" + random_uuid_v4());
  std::filesystem::create_directories(dir);
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // before node opens them.
  std::ofstream(dir / "harness.js") << kNodeHarness;
  std::ofstream(dir / "input.json") << input.dump();
  const std::string command =
      "node " + (dir / "harness.js").string() + " " + (dir / "input.json").string() + " 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    // Holds how many bytes a read brought; append takes exactly that many, so the buffer needs no
    // closing zero and long output arrives in pieces.
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    // Waits for node to end, so the directory is no longer in use when it is removed.
    pclose(pipe);
  }
  std::filesystem::remove_all(dir);
  try {
    return json::parse(output);
  } catch (const json::exception&) {
    ADD_FAILURE() << "node said: " << output;
    return json();
  }
}

// Runs the start-up scripts and then the native scripts in one page, so the order of the steps
// decides the outcome: listeners are added before the events, and listener 2 is taken out between
// the second and third delivery of the hostile event.
TEST(NativeScripts, RunAgainstTheMainScriptInNode) {
  if (!node_available()) GTEST_SKIP() << "node is not installed";
  const auto inputs = lumivar_inputs();
  const auto& n = inputs.names;
  // Has to survive the trip into a script literal and back out as JSON unchanged, with its nested
  // null and separators.
  const json payload = {{"text", kHostileEvent}, {"list", {1, nullptr, "\xE2\x80\xA9"}}};
  // A listener without a label hears the event for each window, one with a label for that window
  // or for an event sent without a label. The number after the label is the listener's own, by
  // which it is removed; the last one picks the callback.
  json steps = json::array({
      listen_script(n.registry, kHostileEvent, std::nullopt, 1, 101),
      listen_script(n.registry, kHostileEvent, kHostileLabel, 2, 102),
      listen_script(n.registry, kHostileEvent, std::string("other"), 3, 103),
      listen_script(n.registry, "__proto__", std::nullopt, 4, 101),
      listen_script(n.registry, "gone", std::nullopt, 5, 999),  // its callback does not exist
      event_delivery_script(n.dispatch, kHostileEvent, kHostileLabel, payload),
      event_delivery_script(n.dispatch, kHostileEvent, std::nullopt, 1),
      unlisten_script(n.registry, kHostileEvent, 2),
      event_delivery_script(n.dispatch, kHostileEvent, kHostileLabel, 2),
      event_delivery_script(n.dispatch, "__proto__", std::string("main"), 3),
      event_delivery_script(n.dispatch, "gone", std::nullopt, 4),
      event_delivery_script(n.dispatch, "nobody", std::nullopt, 5),
      remove_window_script(kHostileLabel),
  });
  const json input = {{"scripts", startup_scripts(inputs)},
                      {"steps", steps},
                      {"windowList", std::string(page_names::kWindowList)}};
  const json result = run_in_node(input);
  // The newest listener is called first. The first delivery bears the hostile label and so passes
  // over h103, which listens for other; the second has no label and reaches all three; the third
  // finds listener 2 gone. The name __proto__ works like an ordinary event name. The events gone
  // and nobody add no call, and the missing callback does not stop the steps after it.
  const json expected_calls = json::array({
      {"h102", 2, kHostileLabel, payload},
      {"h101", 1, kHostileLabel, payload},
      {"h103", 3, nullptr, 1},
      {"h102", 2, nullptr, 1},
      {"h101", 1, nullptr, 1},
      {"h101", 1, kHostileLabel, 2},
      {"h101", 4, "main", 3},
  });
  EXPECT_EQ(result["calls"], expected_calls);
  // The last step removed a label that is not in the list, so main must still be there.
  EXPECT_EQ(result["windows"], json::array({"main"}));
  // The harness reports typeof window.owned, which stays undefined unless a hostile text got out
  // of its literal and ran.
  EXPECT_EQ(result["owned"], "undefined");
  // The page load was announced, after the notification permission query.
  EXPECT_EQ(result["posted"], json::array({std::string(protocol::kGroupCommand),
                                           std::string(protocol::kPageLoadCommand)}));

  // The opposite case: a label that is in the list goes, and the list ends up empty.
  const json removed = run_in_node({{"scripts", startup_scripts(inputs)},
                                    {"steps", json::array({remove_window_script("main")})},
                                    {"windowList", std::string(page_names::kWindowList)}});
  EXPECT_EQ(removed["windows"], json::array());
}

TEST(NativeScripts, EveryVariantParses) {
  if (!node_available()) GTEST_SKIP() << "node is not installed";
  // Gathers 32 scripts, four for each of the eight variants, so that one run of node can take them
  // all.
  json variants = json::array();
  for (const auto channel : {PostChannel::HostObject, PostChannel::MessageHandler}) {
    for (const bool freeze : {false, true}) {
      for (const bool global_object : {false, true}) {
        auto inputs = lumivar_inputs();
        inputs.channel = channel;
        inputs.freeze_prototype = freeze;
        inputs.with_global_script_object = global_object;
        for (const auto& script : startup_scripts(inputs)) variants.push_back(script);
      }
    }
  }
  // new Function parses without running.
  const json steps = json::array({"globalThis.parsed = " + variants.dump() +
                                  ".map((s) => { new Function(s); return true; }).length;"});
  // The step runs after the start-up scripts and leaves its count in globalThis.parsed, which the
  // harness prints. A syntax error in one script throws, so node ends without printing its JSON
  // and run_in_node reports the message.
  const json result = run_in_node({{"scripts", startup_scripts(lumivar_inputs())},
                                   {"steps", steps},
                                   {"windowList", std::string(page_names::kWindowList)}});
  EXPECT_EQ(result["parsed"], variants.size());
}

}  // namespace
}  // namespace oriel
