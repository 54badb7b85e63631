#pragma once
// Runs a piece of work on the main thread for a thread that must wait for its answer, such as
// the window queries that the worker threads make. Every backend marshals through this one
// helper, so a call behaves the same on every platform:
//
//   - called on the main thread itself while its loop may still run, the work runs at once;
//   - otherwise the work is posted to the main thread and the caller waits, and it is always
//     answered: with the work's own answer; with ErrorKind::Timeout when the main thread has not
//     run it within the caller's timeout (kMainThreadCallTimeout unless told otherwise); or with
//     ErrorKind::LoopEnded once the main loop has ended (close()), for calls waiting then and
//     every later call from any thread, and for a call whose posted task is discarded unrun;
//   - work still queued when the loop ends, or whose caller gave up, never runs or lands nowhere:
//     a late answer harms nothing.
//
// Any answer type: the work returns Result<T> for some T, and the call returns that Result.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "oriel/result.hpp"

namespace oriel {

// How long a thread waits for the main thread before it gives up. The main thread answers a
// query in microseconds; only a main thread stuck in something else takes this long.
inline constexpr std::chrono::seconds kMainThreadCallTimeout{10};

class MainThreadCaller {
 public:
  // Hands a task to the main thread's loop; may be called from any thread.
  using Post = std::function<void(std::function<void()>)>;

  // Made on the main thread: the thread that makes it is the main thread.
  explicit MainThreadCaller(Post post, std::chrono::milliseconds timeout = kMainThreadCallTimeout)
      : post_(std::move(post)), timeout_(timeout), main_thread_(std::this_thread::get_id()) {}

  // Runs `work` on the main thread and returns its answer, or the error that stands for it.
  template <class Work>
  std::invoke_result_t<Work&> call(Work work) const {
    using Answer = std::invoke_result_t<Work&>;
    static_assert(std::is_constructible_v<Answer, Error>, "the work answers with a Result");
    {
      std::lock_guard lock(state_->mutex);
      if (state_->closed) return loop_ended();
    }
    if (std::this_thread::get_id() == main_thread_) return work();

    auto slot = std::make_shared<Slot<Answer>>();
    // Only the task's copies hold the ticket: when the last of them goes without having run, the
    // caller is answered at once.
    post_([ticket = std::make_shared<Ticket<Work, Answer>>(state_, slot, std::move(work))] {
      ticket->run();
    });

    std::unique_lock lock(state_->mutex);
    if (!state_->answered.wait_for(lock, timeout_,
                                   [&] { return slot->answer.has_value() || state_->closed; })) {
      return Error{ErrorKind::Timeout, "the main thread did not answer in time"};
    }
    if (slot->answer.has_value()) return std::move(*slot->answer);
    return loop_ended();
  }

  // The main thread's loop has ended: waiting calls return now, later ones at once.
  void close() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->answered.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable answered;
    bool closed = false;
  };
  template <class Answer>
  struct Slot {
    std::optional<Answer> answer;
  };
  template <class Work, class Answer>
  struct Ticket {
    std::shared_ptr<State> state;
    std::shared_ptr<Slot<Answer>> slot;
    Work work;
    bool ran = false;

    Ticket(std::shared_ptr<State> s, std::shared_ptr<Slot<Answer>> a, Work w)
        : state(std::move(s)), slot(std::move(a)), work(std::move(w)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

    void run() {
      ran = true;
      {
        std::lock_guard lock(state->mutex);
        if (state->closed) return;
      }
      auto answer = work();
      finish(std::move(answer));
    }
    void finish(Answer answer) {
      std::lock_guard lock(state->mutex);
      if (!slot->answer) slot->answer.emplace(std::move(answer));
      state->answered.notify_all();
    }
    ~Ticket() {
      if (!ran) finish(loop_ended());
    }
  };

  static Error loop_ended() {
    return Error{ErrorKind::LoopEnded, "the application is shutting down"};
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  Post post_;
  std::chrono::milliseconds timeout_;
  std::thread::id main_thread_;
};

}  // namespace oriel
