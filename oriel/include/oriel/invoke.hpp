#pragma once
// One page-to-native call as a command handler receives it, and the channel that answers it.
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace oriel {

using Json = nlohmann::json;

// One answer to a page's call: the number of the page's callback and the value to call it with,
// as JSON text that is also a script literal (compact JSON with U+2028 and U+2029 escaped).
struct CallbackAnswer {
  std::uint32_t callback = 0;
  std::string literal;
};

// The answer as one script: calls the page's callback "_{id}" with the value, or, when the page
// has no such function (it was reloaded while the call was running), warns on its console.
std::string callback_script(std::uint32_t id, std::string_view literal);
// That warning alone, for a backend that calls the page's callback itself.
std::string missing_callback_script(std::uint32_t id);

// Where scripts and answers for a page go: the calling window's current page. Delivery is safe
// from any thread; the shell hands them to the backend on the main thread.
class ScriptTarget {
 public:
  virtual ~ScriptTarget() = default;
  virtual void deliver(std::string script) = 0;
  virtual void deliver_answer(CallbackAnswer answer) = 0;
};

// Names one document of a window: the one that posted a message, so that what answers it reaches
// that very document, a frame inside the page included. Opaque outside the backend that made it;
// the default names the window's top-level document.
//
// `value` names the frame; `document` the document in it, where the backend can tell documents
// apart (0 where it cannot). A script for a named document is evaluated only while that document
// is still the frame's own: what the shell sends one document never reaches the next one in the
// same frame. Answers go to whichever document the frame holds.
struct FrameToken {
  std::uint64_t value = 0;
  std::uint64_t document = 0;

  [[nodiscard]] static constexpr FrameToken top() { return FrameToken{}; }
  [[nodiscard]] constexpr bool is_top() const { return value == 0; }
  // The frame, whichever document it holds.
  [[nodiscard]] constexpr FrameToken frame_only() const { return FrameToken{value, 0}; }
  friend constexpr bool operator==(FrameToken, FrameToken) = default;
  friend constexpr auto operator<=>(FrameToken, FrameToken) = default;
};

// The window whose page sent a message.
struct WindowRef {
  std::string label;
  std::string url;                       // the sending document's address
  std::shared_ptr<ScriptTarget> target;  // evaluates in the sending document
  FrameToken frame;                      // the sending document within the window
};

// A JSON value already written as a script literal (see script_literal), for answers that are
// sent many times over.
struct EncodedJson {
  std::string literal;
};

// Carries exactly one answer. Both answers consume the channel: they are callable only on an
// rvalue (std::move(reply).resolve(v)), and the channel is move-only, so once it has been
// handed to an answer no other copy of it exists to answer again.
class ReplyChannel {
 public:
  ReplyChannel(std::shared_ptr<ScriptTarget> target, std::uint32_t callback, std::uint32_t error)
      : target_(std::move(target)), callback_(callback), error_(error) {}
  ReplyChannel(ReplyChannel&& other) noexcept
      : target_(std::move(other.target_)), callback_(other.callback_), error_(other.error_) {}
  ReplyChannel& operator=(ReplyChannel&&) = delete;
  ReplyChannel(const ReplyChannel&) = delete;
  ReplyChannel& operator=(const ReplyChannel&) = delete;
  ~ReplyChannel() = default;

  void resolve(const Json& value) &&;
  void reject(const Json& value) &&;
  void reject(const EncodedJson& value) &&;

  [[nodiscard]] std::uint32_t callback() const { return callback_; }
  [[nodiscard]] std::uint32_t error() const { return error_; }

 private:
  void answer(std::uint32_t id, std::string literal);
  std::shared_ptr<ScriptTarget> target_;
  std::uint32_t callback_;
  std::uint32_t error_;
};

struct InvokeRequest {
  WindowRef window;
  std::string command;
  Json arguments;
  ReplyChannel reply;
};

// The rejection text for a command that the application does not know, the same as the shell's
// own when no handler is installed.
std::string command_not_found(std::string_view command);

// The application's handler for its own commands; it answers through the request's reply
// before it returns.
using CommandHandler = std::function<void(InvokeRequest)>;

}  // namespace oriel
