// The main-thread round trip that every backend's worker calls go through: answered on the main
// thread, and always answered, whatever becomes of the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "oriel/port/main_thread_call.hpp"

namespace {

using namespace std::chrono_literals;
using oriel::ErrorKind;
using oriel::MainThreadCaller;
using oriel::Result;

// The main thread's queue, run by the test's own thread (the main thread) when it chooses.
class Queue {
 public:
  MainThreadCaller::Post poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    };
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // Runs the tasks posted so far; returns how many.
  std::size_t run() { return take().size(); }
  // Throws the tasks posted so far away unrun.
  void drop() { take(false); }
  void wait_for_tasks(std::size_t count) {
    while (size() < count) std::this_thread::sleep_for(1ms);
  }

 private:
  std::deque<std::function<void()>> take(bool run = true) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    if (run)
      for (auto& task : tasks) task();
    return tasks;
  }
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

TEST(MainThreadCall, AnswersOfAnyTypeAreMadeOnTheMainThread) {
  Queue queue;
  const MainThreadCaller caller(queue.poster());
  const auto main_thread = std::this_thread::get_id();

  // On the main thread itself the work runs at once, without the queue.
  EXPECT_EQ(*caller.call([] { return Result<int>(7); }), 7);
  EXPECT_EQ(queue.size(), 0u);

  std::thread::id ran_on;
  Result<int> number = oriel::Error{ErrorKind::Io, "unset"};
  Result<std::string> text = oriel::Error{ErrorKind::Io, "unset"};
  Result<int> failure = 0;
  std::thread worker([&] {
    number = caller.call([&] {
      ran_on = std::this_thread::get_id();
      return Result<int>(42);
    });
    text = caller.call([] { return Result<std::string>(std::string("title")); });
    failure = caller.call([] {
      return Result<int>(oriel::Error{ErrorKind::WindowNotFound, "no such window"});
    });
  });
  for (std::size_t answered = 0; answered < 3;) {
    queue.wait_for_tasks(1);
    answered += queue.run();
  }
  worker.join();
  EXPECT_EQ(ran_on, main_thread);
  ASSERT_TRUE(number.ok());
  EXPECT_EQ(*number, 42);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "title");
  // The work's own failure comes back as it is.
  ASSERT_FALSE(failure.ok());
  EXPECT_EQ(failure.error().kind, ErrorKind::WindowNotFound);
  EXPECT_EQ(failure.error().message, "no such window");
}

TEST(MainThreadCall, EveryCallIsAnsweredWhateverBecomesOfTheMainThread) {
  // Each case: what the main thread does with the posted work, and the answer the caller gets.
  enum class Fate { NeverRuns, LoopEnds, TaskDropped };
  struct Case {
    const char* name;
    Fate fate;
    std::chrono::milliseconds timeout;
    ErrorKind kind;
    const char* message;
  };
  const Case cases[] = {
      {"a main thread that never runs it", Fate::NeverRuns, 100ms, ErrorKind::Timeout,
       "the main thread did not answer in time"},
      {"the loop ends while the call waits", Fate::LoopEnds, 60s, ErrorKind::LoopEnded,
       "the application is shutting down"},
      {"the task is thrown away unrun", Fate::TaskDropped, 60s, ErrorKind::LoopEnded,
       "the application is shutting down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Queue queue;
    const auto started = std::chrono::steady_clock::now();
    MainThreadCaller caller(queue.poster(), c.timeout);
    std::atomic<bool> ran{false};
    Result<int> answer = 0;
    std::thread worker([&] {
      answer = caller.call([&] {
        ran = true;
        return Result<int>(1);
      });
    });
    queue.wait_for_tasks(1);
    if (c.fate == Fate::LoopEnds) caller.close();
    if (c.fate == Fate::TaskDropped) queue.drop();
    worker.join();
    // Long before the minute is up for the cases that do not wait for the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind, c.kind);
    EXPECT_EQ(answer.error().message, c.message);

    // Work that comes to the main thread after its caller was answered: run after a timeout,
    // where its answer lands nowhere; never run once the loop has ended.
    queue.run();
    EXPECT_EQ(ran, c.fate == Fate::NeverRuns);
  }
}

TEST(MainThreadCall, AfterTheLoopEndedCallsAreAnsweredAtOnce) {
  Queue queue;
  MainThreadCaller caller(queue.poster(), 60s);
  caller.close();
  Result<std::string> later = std::string("unset");
  std::thread worker([&] { later = caller.call([] { return Result<std::string>("late"); }); });
  worker.join();
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().kind, ErrorKind::LoopEnded);
  EXPECT_EQ(queue.size(), 0u);  // nothing was posted
}

}  // namespace
