#pragma once
// A backend without a window system, beside the real ones: it records what the shell asks of it,
// answers window queries from fixed values and runs posted tasks when told to. Used by tests and
// the developer tool; never linked into the product.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "oriel/port/backend.hpp"

namespace oriel {

class RecordingBackend : public Backend {
 public:
  struct Evaluation {
    std::string label;
    std::string script;
    FrameToken frame;  // the document within the window
  };
  struct OpenCall {
    std::string address;
    std::optional<std::string> program;
  };

  explicit RecordingBackend(Platform platform = Platform{}) : platform_(platform) {}

  [[nodiscard]] Platform platform() const override { return platform_; }
  [[nodiscard]] std::optional<std::filesystem::path> data_root() const override {
    return data_root_;
  }

  Status create_window(WindowSpec spec) override;
  void evaluate(const std::string& label, FrameToken frame, const std::string& script) override;
  // Recorded as the evaluation of the script that delivers the answer (callback_script).
  void answer(const std::string& label, FrameToken frame, const CallbackAnswer& answer) override;
  int run_loop() override { return exit_code_.value_or(0); }
  void quit(int exit_code) override { exit_code_ = exit_code; }
  void post_to_main(std::function<void()> task) override;
  Result<WindowAnswer> query_window(const std::string& label, WindowQuery query) override;
  Status open_address(const std::string& address,
                      const std::optional<std::string>& program) override;

  // Runs posted tasks until none is left; returns how many ran.
  std::size_t run_posted();

  // Forgets what was recorded so far.
  void clear();

  // Recorded calls.
  std::vector<Evaluation> evaluations() const;
  std::vector<OpenCall> open_calls() const;
  std::vector<WindowSpec>& windows() { return windows_; }
  [[nodiscard]] std::optional<int> exit_code() const { return exit_code_; }

  // Set-up.
  std::optional<std::filesystem::path> data_root_;
  Status open_result = success();
  // When set, every window query fails with it.
  std::optional<Error> query_failure;
  // Called with each evaluation as it happens (lumivar-dev prints from here).
  std::function<void(const Evaluation&)> on_evaluate;

 private:
  Platform platform_;
  mutable std::mutex mutex_;
  std::vector<Evaluation> evaluations_;
  std::vector<OpenCall> open_calls_;
  std::deque<std::function<void()>> posted_;
  std::vector<WindowSpec> windows_;
  std::optional<int> exit_code_;
};

}  // namespace oriel
