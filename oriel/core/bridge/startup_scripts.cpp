/*
 * Fills in the embedded JavaScript templates for one window and builds the short scripts that
 * later act on that window's globals. An Assembler copies a template from left to right, replacing
 * each placeholder with a value from the page names, the protocol tables, the limits or the
 * window's inputs, and throws on a name it cannot resolve. The later scripts look up the dispatch
 * function and the listener registry under names that the caller passes, so these must be the
 * names that the start-up scripts were assembled with. Labels, event names and payloads go through
 * script_literal before they enter a script.
 */
#include "bridge/startup_scripts.hpp"

#include <stdexcept>

#include "bridge/page_names.hpp"
#include "bridge/protocol_tables.hpp"
#include "bridge/scripts.hpp"
#include "bridge/uuid.hpp"
#include "oriel/port/limits.hpp"

// The JavaScript files of oriel/scripts/, embedded by the build (oriel/cmake/scripts.cmake).
namespace oriel::script_sources {
extern const std::string_view message_shim;
extern const std::string_view post_message;
extern const std::string_view window_list;
extern const std::string_view main;
// Not a start-up script of its own: startup_scripts leaves it out, and it reaches a page only
// where a template includes it.
extern const std::string_view global_object;
}  // namespace oriel::script_sources

namespace oriel {

namespace {

using nlohmann::json;

// The scripts hold three kinds of placeholder, all written so that the files stay readable:
//   {{name}}                              a value, always inserted as a JSON literal;
//   /*{{#flag}}*/ ... /*{{/flag}}*/       a section, kept only when the flag is on;
//   /*{{>name}}*/                         another embedded script, inserted in place.
class Assembler {
 public:
  // Keeps a reference, not a copy, so the inputs must outlive the Assembler.
  explicit Assembler(const StartupScriptInputs& inputs) : inputs_(inputs) {}

  std::string assemble(std::string_view text) const {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    expand(text, out, 0);
    return out;
  }

 private:
  static constexpr std::string_view kOpen = "{{";
  static constexpr std::string_view kClose = "}}";

  // Being noreturn, it lets the lookups below end in a fault without a return value after it.
  [[noreturn]] static void fault(std::string_view what, std::string_view name) {
    throw std::logic_error("start-up script: " + std::string(what) + " {{" + std::string(name) +
                           "}}");
  }

  // Appends the expansion of text to out. Inserted values are never scanned again, so a window
  // label that contains "{{" stays plain text; only section bodies and included scripts are
  // expanded, by recursion.
  void expand(std::string_view text, std::string& out, int depth) const {
    // The template itself is depth 0, so four nested levels pass and the fifth throws. This also
    // ends the recursion of a script that includes itself.
    if (depth > 4) fault("sections or inclusions nested too deeply at", "");
    std::size_t at = 0;
    while (true) {
      const std::size_t open = text.find(kOpen, at);
      if (open == std::string_view::npos) {
        out += text.substr(at);
        return;
      }
      const std::size_t close = text.find(kClose, open + kOpen.size());
      if (close == std::string_view::npos)
        fault("unterminated placeholder after", text.substr(open, 24));
      const std::string_view body = text.substr(open + kOpen.size(), close - open - kOpen.size());
      const char kind = body.empty() ? '\0' : body.front();

      if (kind != '#' && kind != '/' && kind != '>') {
        out += text.substr(at, open - at);
        out += value(body);
        at = close + kClose.size();
        continue;
      }

      // Directives stand inside a comment of their own.
      const std::string_view name = body.substr(1);
      // Testing open < 2 first keeps open - 2 from wrapping below zero. At the end of the text the
      // second substr is merely shorter than two characters and so fails the comparison.
      if (open < 2 || text.substr(open - 2, 2) != "/*" ||
          text.substr(close + kClose.size(), 2) != "*/") {
        fault("directive outside its comment:", body);
      }
      // The copy stops before the opening comment mark and after skips the closing one, so neither
      // mark of a directive reaches the output.
      out += text.substr(at, open - 2 - at);
      const std::size_t after = close + kClose.size() + 2;

      // A matching end is skipped together with its start further down, so an end met here has no
      // start.
      if (kind == '/') fault("section end without its start:", body);
      if (kind == '>') {
        expand(include(name), out, depth + 1);
        at = after;
        continue;
      }
      // The first end marker with this exact spelling closes the section, so a section cannot hold
      // another of the same name.
      const std::string end_marker = "/*{{/" + std::string(name) + "}}*/";
      const std::size_t end = text.find(end_marker, after);
      if (end == std::string_view::npos) fault("section without its end:", body);
      // The flag's name is checked either way, but the body of a dropped section is not expanded,
      // so an unknown placeholder in it goes unnoticed while the flag is off.
      if (flag(name)) expand(text.substr(after, end - after), out, depth + 1);
      at = end + end_marker.size();
    }
  }

  // The first two flags compare the same channel with different values, so at most one of those
  // sections is kept.
  bool flag(std::string_view name) const {
    if (name == "host_object") return inputs_.channel == PostChannel::HostObject;
    if (name == "message_handler") return inputs_.channel == PostChannel::MessageHandler;
    if (name == "freeze_prototype") return inputs_.freeze_prototype;
    if (name == "with_global_script_object") return inputs_.with_global_script_object;
    fault("unknown section", name);
  }

  // Inclusions have their own names: "global_object" after ">" inserts the script, while as a
  // plain placeholder it gives the name from page_names.
  static std::string_view include(std::string_view name) {
    if (name == "global_object") return script_sources::global_object;
    fault("unknown inclusion", name);
  }

  std::string value(std::string_view name) const {
    namespace n = page_names;
    // Quotes and escapes the text, so a template writes the placeholder without quotes of its own:
    // a"b becomes "a\"b".
    const auto text = [](std::string_view s) { return script_literal(json(std::string(s))); };
    if (name == "message_shim") return text(n::kMessageShim);
    if (name == "post_message") return text(n::kPostMessage);
    if (name == "window_list") return text(n::kWindowList);
    if (name == "pattern") return text(n::kPattern);
    if (name == "bridge_entry") return text(n::kBridgeEntry);
    if (name == "global_object") return text(n::kGlobalObject);
    if (name == "invoke") return text(n::kInvoke);
    if (name == "document_guard") return text(n::kDocumentGuard);
    if (name == "group_member") return text(protocol::kGroupMember);
    if (name == "group_command") return text(protocol::kGroupCommand);
    if (name == "page_load_command") return text(protocol::kPageLoadCommand);
    if (name == "left_mouse_down") return text(n::kLeftMouseDown);
    if (name == "mouse_move") return text(n::kMouseMove);
    if (name == "drag_region_attribute") return text(n::kDragRegionAttribute);
    if (name == "event_prefix") return text(protocol::kEventPrefix);
    if (name == "group_message_member") return text(protocol::kGroupMessageMember);
    if (name == "command_member") return text(protocol::kCommandMember);
    if (name == "callback_member") return text(protocol::kCallbackMember);
    if (name == "error_member") return text(protocol::kErrorMember);
    if (name == "callback_prefix") return text(protocol::kCallbackPrefix);
    // A name with a colon either returns here or throws; only names without one go on to the tests
    // below.
    if (const auto named = protocol_name(name)) return text(*named);
    if (name == "message_handler") return text(n::kMessageHandler);
    if (name == "dispatch_name") return text(inputs_.names.dispatch);
    if (name == "registry_name") return text(inputs_.names.registry);
    if (name == "platform") return text(inputs_.platform);
    if (name == "max_message_bytes") return std::to_string(limits::kMaxMessageBytes);
    if (name == "oversized_before") return text(limits::oversized_message_text().before);
    if (name == "oversized_after") return text(limits::oversized_message_text().after);
    // An object literal from member to full event name. Members are inserted unquoted, so each
    // table entry must be valid as a property name; the size test leaves out the comma before the
    // first.
    if (name == "window_events") {
      std::string members = "{";
      for (const auto& event : protocol::kWindowEvents) {
        if (members.size() > 1) members += ", ";
        members += std::string(event.member) + ": " +
                   text(std::string(protocol::kEventPrefix) + std::string(event.name));
      }
      return members + "}";
    }
    // The same {"label": ...} shape as the entries of "windows", which remove_window_script relies
    // on when it compares labels.
    if (name == "current_window") return script_literal(json{{"label", inputs_.window_label}});
    if (name == "windows") {
      json list = json::array();
      for (const auto& label : inputs_.window_labels) list.push_back(json{{"label", label}});
      return script_literal(list);
    }
    fault("unknown placeholder", name);
  }

  // The protocol's names that a script sends, each checked against the protocol's table:
  //   {{group:NAME}}             a group;
  //   {{operation:GROUP.NAME}}   an operation of a group, carried or not;
  //   {{window:TYPE}}            the type of a "manage" call, a query or one that is refused;
  //   {{text:NAME}}              a page-visible text, with {name} for each value it takes.
  // A name that the table does not hold is a fault, as an unknown placeholder is.
  static std::optional<std::string_view> protocol_name(std::string_view placeholder) {
    // Only the first colon separates kind from name. Without a colon the placeholder is not a
    // protocol name, and value() goes on with its own list.
    const auto colon = placeholder.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view kind = placeholder.substr(0, colon);
    const std::string_view name = placeholder.substr(colon + 1);
    if (kind == "group") {
      for (const auto& group : protocol::kGroups) {
        if (group.name == name) return group.name;
      }
    } else if (kind == "operation") {
      for (const auto& operation : protocol::kPageOperations) {
        // The length test comes first: it keeps the index of the dot in range and stops group and
        // name from overlapping. For group "ab" and operation "cd", "ab.cd" has 2 + 1 + 2
        // characters and yields "cd".
        if (name.size() == operation.group.size() + 1 + operation.name.size() &&
            name.starts_with(operation.group) && name[operation.group.size()] == '.' &&
            name.ends_with(operation.name))
          return operation.name;
      }
    } else if (kind == "window") {
      for (const auto& query : protocol::kWindowQueries) {
        if (query.name == name) return query.name;
      }
      for (const auto& refused : protocol::kRefusedWindowOperations) {
        if (refused.name == name) return refused.name;
      }
    } else if (kind == "text") {
      // Unlike the other kinds, this returns the entry's text rather than the name that was looked
      // up.
      for (const auto& text : protocol::kTexts) {
        if (text.name == name) return text.text;
      }
    }
    // Reached for an unknown kind as well as for a name that its table lacks.
    fault("name not in the protocol's table:", placeholder);
  }

  const StartupScriptInputs& inputs_;
};

// No label becomes the script value null, the same value that an event object carries in
// windowLabel.
std::string label_literal(const std::optional<std::string>& label) {
  return label ? script_literal(json(*label)) : std::string("null");
}

}  // namespace

// Both names become properties of the same window object, so the registry's name is drawn again
// until the two differ.
EventScriptNames EventScriptNames::draw() {
  EventScriptNames names{random_uuid_v4(), random_uuid_v4()};
  while (names.registry == names.dispatch) names.registry = random_uuid_v4();
  return names;
}

std::vector<std::string> startup_scripts(const StartupScriptInputs& inputs) {
  const Assembler assembler(inputs);
  return {
      assembler.assemble(script_sources::message_shim),
      assembler.assemble(script_sources::post_message),
      assembler.assemble(script_sources::window_list),
      assembler.assemble(script_sources::main),
  };
}

std::string expand_startup_script(std::string_view text, const StartupScriptInputs& inputs) {
  return Assembler(inputs).assemble(text);
}

// The function wrapper keeps d out of the page's globals, and the typeof test makes the script do
// nothing in a document without the dispatch function.
std::string event_delivery_script(std::string_view dispatch_name, const nlohmann::json& event) {
  std::string script = "(function(){var d=window[";
  script += script_literal(json(std::string(dispatch_name)));
  script += "];if(typeof d===\"function\"){d(";
  // The event stands here as an object literal, so a payload member {"__proto__":1} has to be
  // written {["__proto__"]:1} to arrive as a member.
  script += script_expression(script_literal(event));
  script += ")}})()";
  return script;
}

std::string event_delivery_script(std::string_view dispatch_name, std::string_view event,
                                  const std::optional<std::string>& window_label,
                                  const nlohmann::json& payload) {
  json object = json::object();
  object["event"] = std::string(event);
  // The member is present even without a label, as null.
  object["windowLabel"] = window_label ? json(*window_label) : json(nullptr);
  object["payload"] = payload;
  return event_delivery_script(dispatch_name, object);
}

// The entry holds the callback function itself, not its name, so it stays callable after the
// global is removed. The event's list is created with its first listener, and nothing here rejects
// an id that is already in it.
std::string listen_script(std::string_view registry_name, std::string_view event,
                          const std::optional<std::string>& window_label, std::uint32_t listener_id,
                          std::uint32_t handler) {
  std::string script = "(function(){var r=window[";
  script += script_literal(json(std::string(registry_name)));
  script += "];var h=window[";
  script += script_literal(json(std::string(protocol::kCallbackPrefix) + std::to_string(handler)));
  script += "];if(r&&typeof h===\"function\"){var e=";
  script += script_literal(json(std::string(event)));
  script += ";(r[e]||(r[e]=[])).push({id:";
  script += std::to_string(listener_id);
  script += ",windowLabel:";
  script += label_literal(window_label);
  script += ",handler:h})}})()";
  return script;
}

// Walks the list backwards because splice moves the later entries down, which would make a forward
// loop skip one. The id is written as a number, as listen_script stores it, since === would not
// match a string.
std::string unlisten_script(std::string_view registry_name, std::string_view event,
                            std::uint32_t listener_id) {
  std::string script = "(function(){var r=window[";
  script += script_literal(json(std::string(registry_name)));
  script += "];var l=r&&r[";
  script += script_literal(json(std::string(event)));
  script += "];if(Array.isArray(l)){for(var i=l.length-1;i>=0;i--){if(l[i].id===";
  script += std::to_string(listener_id);
  script += ")l.splice(i,1)}}})()";
  return script;
}

// Removes every entry with exactly this label, again from the end. A missing window list or an
// empty slot in it is passed over without an error.
std::string remove_window_script(std::string_view label) {
  std::string script = "(function(){var w=window[";
  script += script_literal(json(std::string(page_names::kWindowList)));
  script +=
      "];var l=w&&w.windows;if(Array.isArray(l)){for(var "
      "i=l.length-1;i>=0;i--){if(l[i]&&l[i].label===";
  script += script_literal(json(std::string(label)));
  script += ")l.splice(i,1)}}})()";
  return script;
}

}  // namespace oriel
