// lumivar-dev message: one posted text through the same bridge the window uses.
#include <cstdio>
#include <string>

#include "app_settings.hpp"
#include "command_dispatcher.hpp"
#include "dev_verb.hpp"
#include "oriel/testing/session.hpp"
#include "recording_backend.hpp"

namespace lumivar::dev {
namespace {

int run_message(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  std::string url_storage;
  std::string label_storage;
  const std::string* url = take_option(args, "--url", url_storage);
  const std::string* label = take_option(args, "--label", label_storage);
  // Both options are out of args by now, so exactly one entry, TEXT, may remain; a misspelt or
  // valueless option makes the count wrong and ends here too.
  if (!url || args.size() != 1) {
    std::fputs("usage: lumivar-dev message --url ADDRESS [--label LABEL] TEXT\n", stderr);
    return 2;
  }
  auto assembled = assemble_settings();
  if (auto* stop = std::get_if<FatalStop>(&assembled)) {
    std::fprintf(stderr, "%s: %s\n", stop->message.c_str(), stop->error.debug().c_str());
    return 101;
  }
  auto settings = std::make_shared<const oriel::AppSettings>(
      std::get<oriel::AppSettings>(std::move(assembled)));

  oriel::RecordingBackend backend;
  // Set before the session is given the message, so that no script evaluated in answer to it goes
  // unprinted.
  backend.on_evaluate = [](const oriel::RecordingBackend::Evaluation& evaluation) {
    std::fwrite(evaluation.script.data(), 1, evaluation.script.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  oriel::testing::Session app(CommandDispatcher{}, settings, backend);
  for (const auto& window : settings->windows) app.add_window(window);
  const std::string caller = label ? *label : settings->windows.front().label;
  // A label that the settings do not define gets a window of its own: a copy of the first window's
  // settings under that label.
  if (!app.has_window(caller)) {
    oriel::MainWindowSettings window = settings->windows.front();
    window.label = caller;
    app.add_window(window);
  }

  app.handle_message(caller, *url, args[0]);
  // Answers from the worker pool come back through the main thread's queue.
  do {
    // A posted task may start more work, so the two steps repeat until a pass runs nothing. With
    // one answer from a worker, the first pass runs 1 task, the second runs 0 and the loop ends.
    app.wait_for_workers();
  } while (backend.run_posted() > 0);
  return 0;
}

const Registration registration{Verb{
    "message",
    "message --url ADDRESS [--label LABEL] TEXT",
    "Passes TEXT through the bridge as the document at ADDRESS in window LABEL (default main) "
    "would post it,\n"
    "      and prints every script the shell evaluates in that page, one per line.",
    run_message,
}};

}  // namespace
}  // namespace lumivar::dev
