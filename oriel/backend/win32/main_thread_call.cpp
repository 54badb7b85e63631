/*
 * Hands work to another thread through the post function and blocks until an answer, the closing
 * or the timeout comes; answer and closing are guarded by one mutex shared with the posted task.
 */
#include "main_thread_call.hpp"

#include <optional>

namespace oriel::win32 {

Result<WindowAnswer> MainThreadCaller::call(Work work, std::chrono::milliseconds timeout) const {
  const Error closed{ErrorKind::WindowClosed, "the window has been closed"};
  auto state = state_;
  // The answer outlives this call: a late answer lands in it when nobody waits any more.
  auto answer = std::make_shared<std::optional<Result<WindowAnswer>>>();
  {
    std::lock_guard lock(state->mutex);
    if (state->closed) return closed;
  }
  post_([state, answer, work = std::move(work)] {
    {
      std::lock_guard lock(state->mutex);
      if (state->closed) return;
    }
    // Runs without the lock, so that callers can time out and close() can proceed meanwhile.
    auto result = work();
    std::lock_guard lock(state->mutex);
    *answer = std::move(result);
    state->answered.notify_all();
  });
  std::unique_lock lock(state->mutex);
  if (!state->answered.wait_for(lock, timeout,
                                [&] { return answer->has_value() || state->closed; })) {
    return Error{ErrorKind::Timeout, "the window did not answer in time"};
  }
  // An answer already stored wins over a close that came during the wait.
  if (answer->has_value()) return std::move(**answer);
  return closed;
}

void MainThreadCaller::close() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->answered.notify_all();
}

}  // namespace oriel::win32
