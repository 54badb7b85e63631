#include "oriel/shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/application.hpp"
#include "oriel/port/backend.hpp"

namespace oriel {

ShellBuilder::ShellBuilder()
    : handler_([](InvokeRequest request) {
        std::move(request.reply).reject(Json(command_not_found(request.command)));
      }) {}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

namespace {

// Static initialisation runs on the process's main thread, before main.
const std::thread::id kProcessMainThread = std::this_thread::get_id();

}  // namespace

Error run_application(CommandHandler handler, AppSettings settings,
                      std::unique_ptr<Backend> backend) {
  // Window systems tie their event loop to the thread that started the process.
  if (std::this_thread::get_id() != kProcessMainThread) {
    return Error{ErrorKind::Thread, "the event loop must be created on the main thread"};
  }
  auto shared = std::make_shared<const AppSettings>(std::move(settings));
  auto app = std::make_unique<Application>(std::move(handler), shared, *backend);
  if (auto built = app->build(); !built) return built.error();
  const int code = backend->run_loop();
  // The process ends here, with the loop's exit code; nothing is torn down first, so no worker
  // thread can outlive what it uses.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace oriel
