// The process entry: assemble the settings, install the command handler, run the shell.
// Command-line arguments are not read.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_settings.hpp"
#include "command_dispatcher.hpp"
#include "oriel/shell.hpp"

namespace {

[[noreturn]] void fatal(const std::string& message, const oriel::Error& error) {
  const std::string report = message + ": " + error.debug() + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

int main() {
  oriel::ShellBuilder builder;
  builder.invoke_handler(lumivar::CommandDispatcher{});

  auto assembled = lumivar::assemble_settings();
  if (auto* stop = std::get_if<lumivar::FatalStop>(&assembled)) fatal(stop->message, stop->error);

  const oriel::Error error =
      std::move(builder).run(std::get<oriel::AppSettings>(std::move(assembled)));
  fatal(lumivar::kRunFailure, error);
}
