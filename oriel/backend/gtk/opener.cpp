#include "opener.hpp"

#include <gio/gio.h>

namespace oriel::gtk {

Status open_address(const std::string& address, const std::optional<std::string>& program) {
  GError* error = nullptr;
  bool ok = false;
  if (program) {
    const gchar* argv[] = {program->c_str(), address.c_str(), nullptr};
    ok = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
                       nullptr, nullptr, nullptr, &error);
  } else {
    ok = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  }
  if (ok) return success();
  Error failure{ErrorKind::Io, error ? error->message : "the system opener failed"};
  if (error) g_error_free(error);
  return failure;
}

}  // namespace oriel::gtk
