#pragma once
// A backend that hands every call to another backend: the base of backends that change a few
// calls of a real one (the developer tool's, the benchmarks') and leave the rest as they are. A
// derived class overrides what it changes and calls the base for the rest.
#include <memory>
#include <utility>

#include "oriel/port/backend.hpp"

namespace oriel {

class ForwardingBackend : public Backend {
 public:
  explicit ForwardingBackend(std::unique_ptr<Backend> inner) : inner_(std::move(inner)) {}

  [[nodiscard]] Platform platform() const override { return inner_->platform(); }
  [[nodiscard]] std::optional<std::filesystem::path> data_root() const override {
    return inner_->data_root();
  }
  Status create_window(WindowSpec spec) override { return inner_->create_window(std::move(spec)); }
  void evaluate(const std::string& label, FrameToken frame, const std::string& script) override {
    inner_->evaluate(label, frame, script);
  }
  void answer(const std::string& label, FrameToken frame, const CallbackAnswer& answer) override {
    inner_->answer(label, frame, answer);
  }
  int run_loop() override { return inner_->run_loop(); }
  void quit(int exit_code) override { inner_->quit(exit_code); }
  void post_to_main(std::function<void()> task) override { inner_->post_to_main(std::move(task)); }
  Result<WindowAnswer> query_window(const std::string& label, WindowQuery query) override {
    return inner_->query_window(label, query);
  }
  Status open_address(const std::string& address,
                      const std::optional<std::string>& program) override {
    return inner_->open_address(address, program);
  }
  Diagnostics* diagnostics() override { return inner_->diagnostics(); }

 protected:
  // The backend that every call not overridden reaches.
  [[nodiscard]] Backend& inner() const { return *inner_; }

 private:
  std::unique_ptr<Backend> inner_;
};

}  // namespace oriel
