/*
 * Supplies a null backend, which makes ShellBuilder::run return NoBackend.
 */
#include "oriel/port/backend.hpp"

namespace oriel {

std::unique_ptr<Backend> make_platform_backend() { return nullptr; }

}  // namespace oriel
