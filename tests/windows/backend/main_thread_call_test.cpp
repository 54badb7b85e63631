// Window queries from worker threads through the port's main-thread caller, with a real Win32
// message loop: answered on the main thread while it runs its loop, and never left hanging once
// the loop has ended.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "oriel/port/main_thread_call.hpp"
#include "window_queries.hpp"

namespace {

using namespace std::chrono_literals;
using oriel::MainThreadCaller;
using oriel::WindowAnswer;

constexpr UINT kWake = WM_APP + 7;

// The main thread's side: posted tasks wait in a queue, a thread message wakes the loop.
class MainQueue {
 public:
  MainQueue() : thread_(GetCurrentThreadId()) {
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER,
                 PM_NOREMOVE);  // the thread's queue exists now
  }
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    PostThreadMessageW(thread_, kWake, 0, 0);
  }
  // Runs the loop until `done` holds.
  void pump_until(const std::function<bool()>& done) {
    MSG message;
    while (!done()) {
      if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        continue;
      }
      if (message.message == kWake) {
        run();
      } else {
        DispatchMessageW(&message);
      }
    }
  }
  void run() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
  }

 private:
  DWORD thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

TEST(MainThreadCall, WorkersGetAnswersMadeOnTheMainThread) {
  MainQueue queue;
  MainThreadCaller caller([&](std::function<void()> task) { queue.post(std::move(task)); }, 10s);
  const DWORD main_thread = GetCurrentThreadId();

  // A window made by the main thread, asked about from two workers at once.
  HWND window = CreateWindowExW(0, L"STATIC", L"Queried \u00e9", WS_OVERLAPPEDWINDOW, 10, 20, 300,
                                200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  std::atomic<int> finished{0};
  oriel::Result<WindowAnswer> title = WindowAnswer(false), size = WindowAnswer(false);
  DWORD answered_on = 0;
  std::thread first([&] {
    title = caller.call([&] {
      answered_on = GetCurrentThreadId();
      return oriel::win32::answer_window_query(window, oriel::WindowQuery::Title, std::nullopt);
    });
    ++finished;
  });
  std::thread second([&] {
    size = caller.call([&] {
      return oriel::win32::answer_window_query(window, oriel::WindowQuery::OuterSize, {});
    });
    ++finished;
  });
  queue.pump_until([&] { return finished == 2; });
  first.join();
  second.join();
  DestroyWindow(window);

  EXPECT_EQ(answered_on, main_thread);
  ASSERT_TRUE(title.ok());
  EXPECT_EQ(*title, WindowAnswer(std::string("Queried \u00e9")));
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, WindowAnswer(oriel::PhysicalSize{300, 200}));
}

TEST(MainThreadCall, AnEndedLoopReleasesWaitingAndLaterCalls) {
  MainQueue queue;  // never run: the loop has ended
  MainThreadCaller caller([&](std::function<void()> task) { queue.post(std::move(task)); }, 60s);
  oriel::Result<WindowAnswer> waiting = WindowAnswer(false);
  std::atomic<bool> started{false};
  std::thread worker([&] {
    started = true;
    waiting = caller.call([] { return oriel::Result<WindowAnswer>(WindowAnswer(1.0)); });
  });
  while (!started) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  caller.close();
  worker.join();  // long before the minute is up
  ASSERT_FALSE(waiting.ok());
  EXPECT_EQ(waiting.error().kind, oriel::ErrorKind::LoopEnded);

  bool ran = false;
  const auto later = caller.call([&] {
    ran = true;
    return oriel::Result<WindowAnswer>(WindowAnswer(2.0));
  });
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().kind, oriel::ErrorKind::LoopEnded);
  queue.run();  // work posted before the end is dropped, not run
  EXPECT_FALSE(ran);
}

TEST(MainThreadCall, AMainThreadThatNeverAnswersTimesOut) {
  MainQueue queue;
  MainThreadCaller caller([&](std::function<void()> task) { queue.post(std::move(task)); }, 100ms);
  oriel::Result<WindowAnswer> answer = WindowAnswer(false);
  std::thread worker(
      [&] { answer = caller.call([] { return oriel::Result<WindowAnswer>(WindowAnswer(1.0)); }); });
  worker.join();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind, oriel::ErrorKind::Timeout);
  queue.run();  // the late answer lands nowhere and harms nothing
}

}  // namespace
