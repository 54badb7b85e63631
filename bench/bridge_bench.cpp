// The native path of one bridge message beside parsing the same text alone.
//   build/release/bench/bridge_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/application.hpp"
#include "app_settings.hpp"
#include "command_dispatcher.hpp"
#include "oriel/internal_origin.hpp"
#include "oriel/port/forwarding_backend.hpp"
#include "recording_backend.hpp"

namespace {

// The page that calls: the welcome page, at the internal origin of the default platform.
const std::string kLocal = std::string(oriel::kLinuxInternalOrigin) + "/";
const std::string kGreet =
    R"({"cmd":"greet","callback":3141592653,"error":2718281828,"name":"Ada Lovelace"})";
const std::string kGroup =
    R"({"cmd":"orielGroup","callback":3141592653,"error":2718281828,"__orielModule":"App","message":{"cmd":"getAppName"}})";

// Counts and discards scripts; queues the one posted answer for the benchmark loop, which plays
// the main thread. Everything else is the recording backend's.
class QuietBackend final : public oriel::ForwardingBackend {
 public:
  // The wrapped recording backend is owned by the base class and receives the calls not overridden
  // here.
  QuietBackend() : ForwardingBackend(std::make_unique<oriel::RecordingBackend>()) {}

  // The counter is atomic so that any thread may raise it. Relaxed order is enough because no
  // other data is published through it.
  void evaluate(const std::string&, oriel::FrameToken, const std::string& script) override {
    benchmark::DoNotOptimize(script.data());
    evaluated.fetch_add(1, std::memory_order_relaxed);
  }
  // Builds the full reply script, so that its cost is part of the measured path, then counts it
  // through evaluate.
  void answer(const std::string& label, oriel::FrameToken frame,
              const oriel::CallbackAnswer& answer) override {
    evaluate(label, frame,
             oriel::callback_script(answer.callback, std::string_view(answer.literal)));
  }
  // There is room for one task: a second post before the first is taken would replace it. The loop
  // therefore runs each posted task before sending the next message.
  void post_to_main(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex);
      posted = std::move(task);
    }
    ready.notify_one();
  }

  // Plays the main thread: waits for the one posted answer and runs it.
  void run_one_posted() {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex);
      // The predicate covers a task posted before the wait began as well as a spurious wake-up.
      ready.wait(lock, [this] { return static_cast<bool>(posted); });
      task = std::move(posted);
      // A moved-from std::function has an unspecified state, so it is emptied explicitly;
      // otherwise the next wait could return at once.
      posted = nullptr;
    }
    // Run outside the lock, because a task that posted again would deadlock on the mutex.
    task();
  }

  std::atomic<std::size_t> evaluated{0};
  std::mutex mutex;
  std::condition_variable ready;
  std::function<void()> posted;
};

// Member order matters: app is built from backend and settings, so it is declared last, and it is
// destroyed first, while both still exist.
struct Shell {
  Shell() : settings(make_settings()), app(lumivar::CommandDispatcher{}, settings, backend) {
    for (const auto& window : settings->windows) app.add_window(window);
  }
  // std::get throws when the settings could not be assembled, which ends the benchmark before
  // anything is timed.
  static std::shared_ptr<const oriel::AppSettings> make_settings() {
    auto assembled = lumivar::assemble_settings();
    return std::make_shared<const oriel::AppSettings>(
        std::get<oriel::AppSettings>(std::move(assembled)));
  }
  QuietBackend backend;
  std::shared_ptr<const oriel::AppSettings> settings;
  oriel::Application app;
};

void ParseAlone(benchmark::State& state) {
  for (auto _ : state) {
    auto value = nlohmann::json::parse(kGreet);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(ParseAlone);

// Compares totals after the loop: 1000 iterations must leave exactly 1000 evaluated scripts, so a
// benchmark that lost or doubled answers reports an error instead of a time.
void check_answered_once(const Shell& shell, benchmark::State& state) {
  if (shell.backend.evaluated != static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("not answered once per call");
  }
}

// No posted task is run here, so the final check passes only if the answers arrive without
// post_to_main.
void GreetPath(benchmark::State& state) {
  Shell shell;
  for (auto _ : state) shell.app.handle_message("main", kLocal, kGreet);
  check_answered_once(shell, state);
}
BENCHMARK(GreetPath);

// The same message from a remote address. A refusal must be answered too, and the same check
// counts it.
void RemoteRefusal(benchmark::State& state) {
  Shell shell;
  for (auto _ : state) shell.app.handle_message("main", "https://workspace.lumivar.app/", kGreet);
  check_answered_once(shell, state);
}
BENCHMARK(RemoteRefusal);

void GroupCallThroughThePool(benchmark::State& state) {
  Shell shell;
  for (auto _ : state) {
    shell.app.handle_message("main", kLocal, kGroup);
    shell.backend.run_one_posted();
  }
  check_answered_once(shell, state);
}
// The loop's thread sleeps while the pool works, so its CPU time would leave out most of the wait;
// wall time covers the whole trip.
BENCHMARK(GroupCallThroughThePool)->UseRealTime();

}  // namespace
