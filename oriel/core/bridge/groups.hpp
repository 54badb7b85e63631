#pragma once
// The shell's built-in operation groups: decoding a group call and running it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "bridge/protocol_tables.hpp"
#include "oriel/port/backend.hpp"
#include "oriel/result.hpp"
#include "oriel/settings.hpp"

namespace oriel {

struct AppQuery {
  protocol::AppOperation operation;
};
struct WindowManage {
  std::string label;  // empty: the calling window
  WindowQuery query;
};
struct ShellOpen {
  std::string path;
  std::optional<std::string> with;
};
struct EventListen {
  std::string event;
  std::optional<std::string> window_label;
  std::uint32_t handler;
};
struct EventUnlisten {
  std::string event;
  std::uint32_t event_id;
};
struct EventEmit {
  std::string event;
  std::optional<std::string> window_label;
  nlohmann::json payload;  // null when absent
};
struct NotificationQuery {
  protocol::NotificationOperation operation;
};

using GroupOperation = std::variant<AppQuery, WindowManage, ShellOpen, EventListen, EventUnlisten,
                                    EventEmit, NotificationQuery>;

// Decodes the call of `group` whose arguments hold "message". The error's message is the text
// the page's promise is rejected with.
Result<GroupOperation> decode_group_call(std::string_view group, const nlohmann::json& arguments);

// Letters and digits of any script, "-", "/", ":" and "_"; the empty text passes.
bool valid_event_name(std::string_view name);

// The program that a "with" value names, or none when the value names no known program.
std::optional<std::string> opener_program(std::string_view with);

// What the operations reach outside themselves. Called from worker threads.
class GroupHost {
 public:
  virtual ~GroupHost() = default;
  [[nodiscard]] virtual const PackageDetails& package() const = 0;
  [[nodiscard]] virtual const std::string& version_text() const = 0;
  [[nodiscard]] virtual bool has_window(const std::string& label) const = 0;
  virtual Result<nlohmann::json> query_window(const std::string& label, WindowQuery query) = 0;
  [[nodiscard]] virtual const ShellOpenScope* open_scope() const = 0;
  virtual Status open_address(const std::string& address,
                              const std::optional<std::string>& program) = 0;
  // The caller's own document keeps its listeners.
  virtual std::uint32_t listen(const WindowRef& caller, const EventListen& listen) = 0;
  virtual void unlisten(const WindowRef& caller, const EventUnlisten& unlisten) = 0;
  virtual void emit(const EventEmit& emit) = 0;
};

// Runs a decoded operation for the calling document; the error's message is the text the page
// receives.
Result<nlohmann::json> run_group_operation(const GroupOperation& operation, const WindowRef& caller,
                                           GroupHost& host);

}  // namespace oriel
