// The run operation: the core's application runtime on the backend that the build selected.
#include "oriel/port/backend.hpp"
#include "oriel/shell.hpp"

namespace oriel {

Error ShellBuilder::run(AppSettings settings) && {
  auto backend = make_platform_backend();
  if (!backend) return Error{ErrorKind::NoBackend, "no window backend is built into this program"};
  return run_application(std::move(handler_), std::move(settings), std::move(backend));
}

}  // namespace oriel
