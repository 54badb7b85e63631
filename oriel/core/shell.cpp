#include "oriel/shell.hpp"

#include "oriel/backend.hpp"

namespace oriel {

ShellBuilder::ShellBuilder()
    : handler_([](InvokeRequest request) {
        std::move(request.reply).reject(Json("command " + request.command + " not found"));
      }) {}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Error run_application(CommandHandler handler, AppSettings settings, std::unique_ptr<Backend> backend) {
  return Error{"NotImplemented", "the shell's run operation is not built yet"};
}

}  // namespace oriel
