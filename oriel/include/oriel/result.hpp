#pragma once
// Errors as values: a Result holds either a value or an Error with a debug rendering.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace oriel {

// What kind of failure an Error is. Each kind has one name (kind_name), shown in the debug
// rendering; fatal reports and the scripts that read them match on these names, so a kind's name
// never changes.
enum class ErrorKind : std::uint8_t {
  NoBackend,           // no window backend is built into the program
  Thread,              // called from a thread that may not make the event loop
  DisplayUnavailable,  // the window system cannot be reached
  Window,              // a window could not be made, or its settings are refused
  DuplicateLabel,      // a window with that label exists already
  WindowNotFound,      // no window with that label
  WindowClosed,        // the window is being destroyed or has been
  UnknownQuery,        // a window query the backend does not know
  Timeout,             // the window did not answer in time
  LoopEnded,           // the application is shutting down
  WebViewCreation,     // the web view could not be made (Linux)
  // The web engine could not be loaded, or failed while its web view was made (Windows). Its
  // name is the one Windows reports have always carried, which names the engine.
  WebEngine,
  Script,       // a script evaluated for its result failed
  Unsupported,  // the backend cannot do what was asked
  Profile,      // the browsing profile's folder is unusable
  Io,           // the operating system refused a file or program operation
  Url,          // an address that does not parse
  SemVer,       // a version that does not parse
  Regex,        // a pattern that does not compile
  Json,         // a bridge message that does not decode
  InvalidArgs,  // a command's arguments that do not decode
  Group,        // a built-in operation group's refusal
};
// One past the last kind, for tables that name every kind.
inline constexpr std::size_t kErrorKindCount = static_cast<std::size_t>(ErrorKind::Group) + 1;

// The kind's name, such as "UrlError"; every kind has one of its own, never empty.
[[nodiscard]] std::string_view kind_name(ErrorKind kind);

struct Error {
  ErrorKind kind;
  std::string message;  // what went wrong, in one line

  // The debug rendering used in fatal reports: Kind("message").
  [[nodiscard]] std::string debug() const;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status success() { return Unit{}; }

}  // namespace oriel
