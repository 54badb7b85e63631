#include "bridge/groups.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/message.hpp"
#include "bridge/page_names.hpp"
#include "bridge/protocol_tables.hpp"
#include "oriel/arguments.hpp"
#include "oriel/port/texts.hpp"

namespace oriel {
namespace {

using nlohmann::json;

Error refusal(std::string text) { return Error{ErrorKind::Group, std::move(text)}; }

// What a page hears when the backend could not answer a window query: the core's text for each
// kind that backends report, so that every platform says the same; the backend's own message is
// for its diagnostics.
std::string query_failure(const Error& error) {
  switch (error.kind) {
    case ErrorKind::WindowNotFound:  // gone since the shell looked: as if never there
      return std::string(texts::kWebviewNotFound);
    case ErrorKind::WindowClosed:
      return std::string(texts::kWindowClosed);
    case ErrorKind::UnknownQuery:
      return std::string(texts::kUnknownWindowQuery);
    case ErrorKind::Timeout:
      return std::string(texts::kWindowTimedOut);
    case ErrorKind::LoopEnded:
      return std::string(texts::kShuttingDown);
    default:
      return error.message;
  }
}

// A "manage" type that the shell does not carry, named as the allow-list names it.
std::string_view window_allowlist_name(std::string_view name) {
  for (const auto& refused : protocol::kRefusedWindowOperations) {
    if (refused.name == name) return refused.allowlist;
  }
  return protocol::kOtherWindowOperationAllowlist;
}

// The row of a group's table that names `cmd`, or nullptr.
template <class Operation, std::size_t N>
const protocol::OperationName<Operation>* named(
    const protocol::OperationName<Operation> (&names)[N], std::string_view cmd) {
  for (const auto& row : names) {
    if (row.name == cmd) return &row;
  }
  return nullptr;
}

// The member `name` of an object, or nullptr.
const json* member(const json& object, std::string_view name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

Result<const json*> required_object(const json& object, std::string_view name,
                                    std::string_view expected) {
  const json* value = member(object, name);
  if (!value) return refusal(texts::missing_field(name));
  if (!value->is_object()) return refusal(texts::invalid_type(describe_value(*value), expected));
  return value;
}

Result<std::string> required_string(const json& object, std::string_view name) {
  const json* value = member(object, name);
  if (!value) return refusal(texts::missing_field(name));
  if (!value->is_string()) return refusal(texts::invalid_type(describe_value(*value), "a string"));
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const json& object, std::string_view name) {
  const json* value = member(object, name);
  if (!value || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return refusal(texts::invalid_type(describe_value(*value), "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::uint32_t> required_u32(const json& object, std::string_view name) {
  const json* value = member(object, name);
  if (!value) return refusal(texts::missing_field(name));
  auto id = read_u32(*value);
  if (!id) return refusal(id.error().message);
  return *id;
}

Result<std::string> event_name(const json& object) {
  auto name = required_string(object, "event");
  if (name && !valid_event_name(*name)) return refusal(std::string(texts::kInvalidEventName));
  return name;
}

Result<std::optional<std::string>> window_label(const json& object) {
  auto label = optional_string(object, "windowLabel");
  if (label && *label && !valid_event_name(**label))
    return refusal(std::string(texts::kInvalidWindowLabel));
  return label;
}

// "one of `a`, `b`": every name of the group's table, in the table's order.
template <class Operation, std::size_t N>
std::string expected_one_of(const protocol::OperationName<Operation> (&names)[N]) {
  std::string text = "one of ";
  bool first = true;
  for (const auto& row : names) {
    if (!first) text += ", ";
    text += "`" + std::string(row.name) + "`";
    first = false;
  }
  return text;
}

// A name that the group's decoder does not know. The group's own name standing there means the
// page's script took the group for a module of its own: it hears that the module is not enabled.
template <class Operation, std::size_t N>
Error unrecognised(std::string_view group, std::string_view name,
                   const protocol::OperationName<Operation> (&names)[N]) {
  if (name == group) return refusal(texts::module_not_enabled(group));
  return refusal(texts::unknown_variant(name, expected_one_of(names)));
}

// A name of the group's table that the shell refuses, with its allow-list name.
Error refused(std::string_view allowlist) { return refusal(texts::not_in_allowlist(allowlist)); }

Result<GroupOperation> decode_app(std::string_view group, const std::string& cmd) {
  const auto* row = named(protocol::kAppOperations, cmd);
  if (!row) return unrecognised(group, cmd, protocol::kAppOperations);
  if (!row->operation) return refused(row->allowlist);
  return GroupOperation{AppQuery{*row->operation}};
}

// Every name that the Window group does not carry is refused with its allow-list entry, except
// the group's own name, whether it stands as the operation or as the type of a "manage" call.
Error window_refusal(std::string_view group, std::string_view name) {
  if (name == group) return refusal(texts::module_not_enabled(name));
  return refused(window_allowlist_name(name));
}

Result<GroupOperation> decode_window(std::string_view group, const std::string& cmd,
                                     const json& message) {
  const auto* row = named(protocol::kWindowOperations, cmd);
  if (!row) return window_refusal(group, cmd);
  if (!row->operation) return refused(row->allowlist);
  switch (*row->operation) {
    case protocol::WindowOperation::Manage: {
      auto data = required_object(message, "data", "struct WindowManage");
      if (!data) return data.error();
      auto label = optional_string(**data, "label");
      if (!label) return label.error();
      auto operation = required_object(**data, "cmd", "a window operation");
      if (!operation) return operation.error();
      auto type = required_string(**operation, "type");
      if (!type) return type.error();
      for (const auto& [name, query] : protocol::kWindowQueries) {
        if (name == *type) return GroupOperation{WindowManage{label->value_or(""), query}};
      }
      return window_refusal(group, *type);
    }
  }
  return window_refusal(group, cmd);
}

Result<GroupOperation> decode_shell(std::string_view group, const std::string& cmd,
                                    const json& message) {
  const auto* row = named(protocol::kShellOperations, cmd);
  if (!row) return unrecognised(group, cmd, protocol::kShellOperations);
  if (!row->operation) return refused(row->allowlist);
  switch (*row->operation) {
    case protocol::ShellOperation::Open: {
      auto path = required_string(message, "path");
      if (!path) return path.error();
      auto with = optional_string(message, "with");
      if (!with) return with.error();
      return GroupOperation{ShellOpen{std::move(*path), std::move(*with)}};
    }
  }
  return unrecognised(group, cmd, protocol::kShellOperations);
}

Result<GroupOperation> decode_event(std::string_view group, const std::string& cmd,
                                    const json& message) {
  const auto* row = named(protocol::kEventOperations, cmd);
  if (!row) return unrecognised(group, cmd, protocol::kEventOperations);
  if (!row->operation) return refused(row->allowlist);
  switch (*row->operation) {
    case protocol::EventOperation::Listen: {
      auto event = event_name(message);
      if (!event) return event.error();
      auto label = window_label(message);
      if (!label) return label.error();
      auto handler = required_u32(message, "handler");
      if (!handler) return handler.error();
      return GroupOperation{EventListen{std::move(*event), std::move(*label), *handler}};
    }
    case protocol::EventOperation::Unlisten: {
      auto event = event_name(message);
      if (!event) return event.error();
      auto id = required_u32(message, "eventId");
      if (!id) return id.error();
      return GroupOperation{EventUnlisten{std::move(*event), *id}};
    }
    case protocol::EventOperation::Emit: {
      auto event = event_name(message);
      if (!event) return event.error();
      auto label = window_label(message);
      if (!label) return label.error();
      const json* payload = member(message, "payload");
      return GroupOperation{
          EventEmit{std::move(*event), std::move(*label), payload ? *payload : json()}};
    }
  }
  return unrecognised(group, cmd, protocol::kEventOperations);
}

Result<GroupOperation> decode_notification(std::string_view group, const std::string& cmd) {
  const auto* row = named(protocol::kNotificationOperations, cmd);
  if (!row) return unrecognised(group, cmd, protocol::kNotificationOperations);
  if (!row->operation) return refused(row->allowlist);
  return GroupOperation{NotificationQuery{*row->operation}};
}

// Percent-encodes every double quote, so the address always travels as one argument.
std::string quote_free(std::string_view address) {
  std::string out;
  out.reserve(address.size());
  for (char c : address) {
    if (c == '"') {
      out += "%22";
    } else {
      out += c;
    }
  }
  return out;
}

// Whether an address (UTF-8, as the page's JSON string decodes) holds a control character other
// than NUL (C0, DEL or C1) or a line or paragraph separator (U+2028, U+2029), which end a line as
// the controls do. NUL has a refusal of its own.
bool holds_control_character(std::string_view address) {
  const auto byte = [&](std::size_t k) {
    return k < address.size() ? static_cast<unsigned char>(address[k]) : 0;
  };
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    if ((c != 0 && c < 0x20) || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < address.size() && byte(i + 1) <= 0x9F)
      return true;  // U+0080..U+009F; 0xC2 leads only two-byte sequences
    if (c == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9))
      return true;  // U+2028, U+2029
  }
  return false;
}

}  // namespace

bool valid_event_name(std::string_view name) {
  int32_t i = 0;
  const auto length = static_cast<int32_t>(name.size());
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(name.data(), i, length, c);
    if (c < 0) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) continue;
    const auto type = u_charType(c);
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER)
      continue;
    return false;
  }
  return true;
}

std::optional<std::string> opener_program(std::string_view with) {
  std::string lower(with);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  static constexpr std::array<std::string_view, 10> kPrograms{
      "open",     "start",   "xdg-open", "gio",      "gnome-open",
      "kde-open", "wslview", "firefox",  "chromium", "safari"};
  if (lower == "chrome" || lower == "google chrome") return std::string("google-chrome");
  if (std::find(kPrograms.begin(), kPrograms.end(), lower) != kPrograms.end()) return lower;
  return std::nullopt;
}

Result<GroupOperation> decode_group_call(std::string_view group, const json& arguments) {
  std::optional<protocol::Group> carried;
  for (const auto& row : protocol::kGroups) {
    if (row.name == group) carried = row.group;
  }
  if (!carried) return refusal(texts::module_not_enabled(group));
  auto message = required_object(arguments, protocol::kGroupMessageMember, "an operation object");
  if (!message) return message.error();
  auto cmd = required_string(**message, protocol::kCommandMember);
  if (!cmd) return cmd.error();
  switch (*carried) {
    case protocol::Group::App:
      return decode_app(group, *cmd);
    case protocol::Group::Window:
      return decode_window(group, *cmd, **message);
    case protocol::Group::Shell:
      return decode_shell(group, *cmd, **message);
    case protocol::Group::Event:
      return decode_event(group, *cmd, **message);
    case protocol::Group::Notification:
      return decode_notification(group, *cmd);
  }
  return refusal(texts::module_not_enabled(group));
}

Result<json> run_group_operation(const GroupOperation& operation, const WindowRef& caller,
                                 GroupHost& host) {
  struct Runner {
    const WindowRef& caller;
    GroupHost& host;

    Result<json> operator()(const AppQuery& q) const {
      switch (q.operation) {
        case protocol::AppOperation::GetAppVersion:
          return json(host.version_text());
        case protocol::AppOperation::GetAppName:
          return json(host.package().product_name);
        case protocol::AppOperation::GetShellVersion:
          return json(std::string(page_names::kShellVersion));
      }
      return json();
    }
    Result<json> operator()(const WindowManage& m) const {
      const std::string& label = m.label.empty() ? caller.label : m.label;
      if (!host.has_window(label)) return refusal(std::string(texts::kWebviewNotFound));
      auto answer = host.query_window(label, m.query);
      if (!answer) return refusal(query_failure(answer.error()));
      return answer;
    }
    Result<json> operator()(const ShellOpen& o) const {
      std::optional<std::string> program;
      if (o.with) {
        program = opener_program(*o.with);
        if (!program) return refusal(texts::unknown_program(*o.with));
      }
      // The scope's pattern looks at the beginning alone, so a line break or an escape further on
      // passes it, and the opener or the program may take such an address for more than one.
      // Such an address is outside what the scope admits and is refused as the scope refuses.
      const ShellOpenScope* scope = host.open_scope();
      if (!scope || holds_control_character(o.path) || !scope->matches(o.path)) {
        return refusal(texts::shell_scope_failure(scope ? scope->pattern() : std::string()));
      }
      const std::string address = quote_free(o.path);
      if (address.find('\0') != std::string::npos)
        return refusal(texts::shell_io_failure(texts::kPathContainsNul));
      if (auto opened = host.open_address(address, program); !opened) {
        return refusal(texts::shell_io_failure(opened.error().message));
      }
      return json();
    }
    Result<json> operator()(const EventListen& l) const { return json(host.listen(caller, l)); }
    Result<json> operator()(const EventUnlisten& u) const {
      host.unlisten(caller, u);
      return json();
    }
    Result<json> operator()(const EventEmit& e) const {
      host.emit(e);
      return json();
    }
    Result<json> operator()(const NotificationQuery& n) const {
      switch (n.operation) {
        case protocol::NotificationOperation::RequestPermission:
          return json("denied");
        case protocol::NotificationOperation::IsPermissionGranted:
          return json(false);
      }
      return json();
    }
  };
  return std::visit(Runner{caller, host}, operation);
}

}  // namespace oriel
