#pragma once
// The shell's start-up object and its run operation.
#include "oriel/invoke.hpp"
#include "oriel/result.hpp"
#include "oriel/settings.hpp"

namespace oriel {

class ShellBuilder {
 public:
  // Starts with the shell's defaults; its default command handler refuses every command.
  ShellBuilder();

  // Installs the application's command handler, replacing the one held before.
  ShellBuilder& invoke_handler(CommandHandler handler);

  // Builds the application's windows from the settings and runs the event loop on the calling
  // thread. After a successful start it never returns: the shell ends the process with the
  // loop's exit code. It returns only when building the application failed, with that error.
  Error run(AppSettings settings) &&;

 private:
  CommandHandler handler_;
};

}  // namespace oriel
