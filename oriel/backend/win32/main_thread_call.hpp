#pragma once
// Runs a piece of work on the main thread for a thread that must wait for its answer: the
// window queries that the worker threads make. The wait is bounded, and once the main thread's
// loop has ended every waiting and later call fails at once, so a worker never hangs the end
// of the process.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "oriel/port/window_values.hpp"

#include "oriel/result.hpp"

namespace oriel::win32 {

class MainThreadCaller {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Work = std::function<Result<WindowAnswer>()>;

  explicit MainThreadCaller(Post post) : post_(std::move(post)) {}

  // Posts the work and waits up to `timeout` for its answer. Any thread but the main thread.
  Result<WindowAnswer> call(Work work, std::chrono::milliseconds timeout) const;

  // The main thread's loop has ended: waiting calls return now, later ones at once.
  void close();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable answered;
    bool closed = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  Post post_;
};

}  // namespace oriel::win32
