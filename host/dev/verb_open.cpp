// lumivar-dev open: the client itself, on the platform's window backend, with another start
// address; optionally evaluates a script in the page once it has loaded and prints its result.
//
// Two environment variables, read here only and never by the client, let tests watch the system
// opener instead of starting a browser:
//   LUMIVAR_DEV_OPENER_LOG       file to which each address handed to the opener is appended as
//                                one JSON line {"address": ..., "program": ...}; nothing is opened;
//   LUMIVAR_DEV_OPENER_DELAY_MS  how long that recording opener takes before it answers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_settings.hpp"
#include "command_dispatcher.hpp"
#include "dev_verb.hpp"
#include "oriel/port/backend.hpp"
#include "oriel/port/forwarding_backend.hpp"
#include "oriel/testing/page_scripts.hpp"
#include "oriel/url.hpp"

namespace lumivar::dev {
namespace {

using nlohmann::json;

struct OpenOptions {
  std::optional<std::string> script;  // an async function body
  std::optional<double> timeout;      // seconds
  double linger = 0;                  // seconds to stay open after the script's result
  bool console = false;
  bool stand_in_media = false;  // the engine's stand-in cameras and microphones
};

// The async function body, run once the document has loaded.
std::string eval_body(const std::string& script) {
  // The inner async function lets the script use return and await while its result still reaches
  // the outer return. The newline after the script keeps a closing line comment in FILE from
  // swallowing the brackets that follow. A document that is already complete skips the wait,
  // because its load event will not come again.
  return "if (document.readyState !== 'complete') {\n"
         "  await new Promise(function (resolve) { window.addEventListener('load', resolve, { "
         "once: true }); });\n"
         "}\n"
         "return await (async function () {\n" +
         script + "\n})();\n";
}

// The platform's backend with the developer tool's additions: the evaluation after the first
// page load, time limits, page console output and the recording opener.
class DevBackend final : public oriel::ForwardingBackend {
 public:
  DevBackend(std::unique_ptr<oriel::Backend> inner, OpenOptions options)
      : ForwardingBackend(std::move(inner)), options_(std::move(options)) {
    // A variable that is set but empty counts as unset, so pages' addresses still go to the real
    // opener.
    if (const char* log = std::getenv("LUMIVAR_DEV_OPENER_LOG"); log && *log) opener_log_ = log;
    if (const char* delay = std::getenv("LUMIVAR_DEV_OPENER_DELAY_MS"); delay && *delay) {
      // Text that does not start with a number gives 0 here, which open_address treats as no
      // delay.
      opener_delay_ = std::chrono::milliseconds(std::strtol(delay, nullptr, 10));
    }
  }

  // Adjusts the window's spec before passing it on. The two switches are combined with "or", so
  // the tool can turn a feature on but never turns off one the spec already asks for.
  oriel::Status create_window(oriel::WindowSpec spec) override {
    spec.log_console = spec.log_console || options_.console;
    spec.stand_in_media_devices = spec.stand_in_media_devices || options_.stand_in_media;
    // Only the first window created is watched; later ones keep their own message handler
    // untouched.
    if (options_.script && !watched_label_) {
      watched_label_ = spec.settings ? spec.settings->label : std::string("main");
      auto forward = std::move(spec.on_message);
      // Wraps the window's handler rather than replacing it: the shell receives each message
      // first, and the tool then looks at the same text for the page-load notice.
      spec.on_message = [this, forward = std::move(forward)](const std::string& source,
                                                             const std::string& text,
                                                             oriel::FrameToken frame) {
        if (forward) forward(source, text, frame);
        // Notices from embedded frames are ignored, and evaluating_ is never reset, so a reload or
        // a later navigation does not run the script a second time.
        if (!evaluating_ && frame.is_top() && is_page_load_notice(text)) start_evaluation();
      };
    }
    auto created = ForwardingBackend::create_window(std::move(spec));
    // The clock starts when the window is created, so the limit covers loading the page as well as
    // running the script. With a script, running out of time is a failure and exits 1; without one
    // it is simply the planned end and exits 0.
    if (created && options_.timeout) {
      const bool fail = options_.script.has_value();
      after(*options_.timeout, [this, fail] {
        if (fail) std::fputs("lumivar-dev open: timed out\n", stderr);
        finish(fail ? 1 : 0);
      });
    }
    return created;
  }

  void quit(int exit_code) override {
    // Marked here rather than in finish, so that a quit requested by the shell also silences a
    // script result that arrives afterwards.
    finished_ = true;
    ForwardingBackend::quit(exit_code);
  }

  oriel::Status open_address(const std::string& address,
                             const std::optional<std::string>& program) override {
    if (!opener_log_) return ForwardingBackend::open_address(address, program);
    // Sleeps before taking the lock, so that calls made at the same time wait side by side rather
    // than one after another.
    if (opener_delay_.count() > 0) std::this_thread::sleep_for(opener_delay_);
    const json line = {{"address", address}, {"program", program ? json(*program) : json(nullptr)}};
    // Held while the line is appended, so that lines from concurrent calls cannot mix in the file.
    std::lock_guard lock(opener_mutex_);
    std::ofstream out(*opener_log_, std::ios::app);
    out << line.dump() << '\n';
    // A log that could not be opened leaves the stream in a failed state, so that case is reported
    // here as well.
    if (!out) return oriel::Error{oriel::ErrorKind::Io, "cannot write " + *opener_log_};
    return oriel::success();
  }

 private:
  static bool is_page_load_notice(const std::string& text) {
    // With exceptions turned off, text that is not JSON yields a discarded value, which fails the
    // is_object test below. Pages can post anything, so each property is checked before it is
    // used.
    const json message = json::parse(text, nullptr, false);
    return message.is_object() && message.contains("cmd") && message["cmd"].is_string() &&
           message["cmd"] == oriel::testing::page_names()["pageLoadCommand"];
  }

  // Hands the result to done; a backend that cannot evaluate for a result answers with an error.
  void evaluate_for_result(const std::string& label, const std::string& body,
                           std::function<void(oriel::Result<json>)> done) {
    if (auto* evaluation = diagnostics()) {
      evaluation->evaluate_for_result(label, body, std::move(done));
    } else {
      done(oriel::Error{oriel::ErrorKind::Unsupported,
                        "this backend cannot evaluate a script for its result"});
    }
  }

  void start_evaluation() {
    // Set before the request goes out, so that a load notice arriving while the script still runs
    // is ignored.
    evaluating_ = true;
    evaluate_for_result(*watched_label_, eval_body(*options_.script),
                        [this](oriel::Result<json> result) {
                          // After a timeout or a quit the exit code is already decided, and a late
                          // result is dropped.
                          if (finished_) return;
                          int code = 0;
                          if (result) {
                            const std::string text = result->dump();
                            std::fwrite(text.data(), 1, text.size(), stdout);
                            std::fputc('\n', stdout);
                          } else {
                            std::fprintf(stderr, "lumivar-dev open: the script failed: %s\n",
                                         result.error().message.c_str());
                            code = 1;
                          }
                          std::fflush(stdout);
                          // The result is already flushed at this point, so a reader gets it at
                          // once while the window stays open; the exit code waits in the task
                          // until the time is up.
                          if (options_.linger > 0) {
                            after(options_.linger, [this, code] { finish(code); });
                          } else {
                            finish(code);
                          }
                        });
  }

  void finish(int code) {
    // The first call decides the exit code, since a timer can still fire after the process has
    // begun to quit.
    if (finished_) return;
    quit(code);
  }

  // Runs task on the main thread after the given number of seconds.
  void after(double seconds, std::function<void()> task) {
    // The detached thread only sleeps and posts. The task itself runs on the main thread, which is
    // why the timers can reach finished_ without a lock.
    std::thread([this, seconds, task = std::move(task)]() mutable {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      post_to_main(std::move(task));
    }).detach();
  }

  OpenOptions options_;
  // Empty until a window is created while a script is set; start_evaluation relies on it being
  // filled.
  std::optional<std::string> watched_label_;
  bool evaluating_ = false;
  bool finished_ = false;
  std::optional<std::string> opener_log_;
  std::chrono::milliseconds opener_delay_{0};
  std::mutex opener_mutex_;
};

// Returns nothing both for an absent option and for a bad one; only the bad one sets the flag. The
// flag is never cleared, so a single one can collect the outcome of several calls.
std::optional<double> seconds_option(std::vector<std::string>& args, std::string_view name,
                                     bool& bad) {
  std::string storage;
  const std::string* text = take_option(args, name, storage);
  if (!text) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  // Rejects text with no number, trailing characters as in "5s", and values that are not above
  // zero. Writing the last test as a negation also catches NaN, which compares false with
  // everything.
  if (end == text->c_str() || *end != '\0' || !(value > 0)) {
    bad = true;
    return std::nullopt;
  }
  return value;
}

int run_open(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  OpenOptions options;
  bool bad = false;
  std::string script_path_storage;
  const std::string* script_path = take_option(args, "--eval", script_path_storage);
  options.timeout = seconds_option(args, "--timeout", bad);
  options.linger = seconds_option(args, "--linger", bad).value_or(0);
  if (auto it = std::find(args.begin(), args.end(), "--console"); it != args.end()) {
    options.console = true;
    args.erase(it);
  }
  if (auto it = std::find(args.begin(), args.end(), "--stand-in-media"); it != args.end()) {
    options.stand_in_media = true;
    args.erase(it);
  }
  // The test for a leading "--" catches what the count misses: "open --eval" with no file leaves
  // "--eval" as the single argument, and it would otherwise be taken for the address.
  if (bad || args.size() != 1 || args[0].starts_with("--")) {
    std::fputs(
        "usage: lumivar-dev open ADDRESS [--eval FILE] [--timeout SECONDS] [--linger SECONDS] "
        "[--console] [--stand-in-media]\n",
        stderr);
    return 2;
  }
  if (script_path) {
    std::ifstream in(*script_path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "lumivar-dev open: cannot read %s\n", script_path->c_str());
      return 2;
    }
    options.script =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A script that never settles would keep the window open for good, so --eval brings a limit
    // even when none was given.
    if (!options.timeout) options.timeout = 60;
  }

  auto address = oriel::Url::parse(args[0]);
  // Bad input from the command line exits 2, while the start-up failures further down exit 101.
  if (!address) {
    std::fprintf(stderr, "lumivar-dev open: not an absolute address: %s\n", args[0].c_str());
    return 2;
  }

  auto assembled = assemble_settings();
  if (auto* stop = std::get_if<FatalStop>(&assembled)) {
    std::fprintf(stderr, "%s: %s\n", stop->message.c_str(), stop->error.debug().c_str());
    return 101;
  }
  auto settings = std::get<oriel::AppSettings>(std::move(assembled));
  // The one change from the client: where its window starts.
  settings.windows.front().start_address = std::move(address).value();

  auto platform = oriel::make_platform_backend();
  if (!platform) {
    std::fputs("lumivar-dev open: no window backend is built into this program\n", stderr);
    return 101;
  }
  // Takes over both the platform backend and the options, so neither may be used after this line.
  auto backend = std::make_unique<DevBackend>(std::move(platform), std::move(options));
  // Returns only when start-up failed; otherwise the process ends with the loop's exit code.
  const oriel::Error error =
      oriel::run_application(CommandDispatcher{}, std::move(settings), std::move(backend));
  std::fprintf(stderr, "%s: %s\n", kRunFailure, error.debug().c_str());
  return 101;
}

const Registration registration{Verb{
    "open",
    "open ADDRESS [--eval FILE] [--timeout SECONDS] [--linger SECONDS] [--console] "
    "[--stand-in-media]",
    "Runs the client with ADDRESS as its start address. With --eval, FILE is run in the page once "
    "it has\n"
    "      loaded, as the body of an async function; its result is printed as JSON and the tool "
    "exits 0, or 1\n"
    "      when it throws or --timeout (default 60) passes first; --linger keeps the window that "
    "many seconds\n"
    "      longer. Without --eval, --timeout closes the client after that many seconds. --console "
    "writes the\n"
    "      pages' console messages and the window's notices to standard error. --stand-in-media "
    "offers pages\n"
    "      the engine's stand-in camera and microphone. LUMIVAR_DEV_OPENER_LOG=FILE records what "
    "pages hand\n"
    "      to the system opener instead of opening it (LUMIVAR_DEV_OPENER_DELAY_MS slows it down).",
    run_open,
}};

}  // namespace
}  // namespace lumivar::dev
