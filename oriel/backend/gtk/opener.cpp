/*
 * Hands addresses and files to the desktop. Files are first turned into file URIs and then take
 * the same path as addresses. Showing a file in its folder asks the file manager over D-Bus and
 * falls back to opening the folder itself when there is no session bus or the call fails.
 */
#include "opener.hpp"

#include <gio/gio.h>

#include <cstdio>

namespace oriel::gtk {

Status open_address(const std::string& address, const std::optional<std::string>& program) {
  GError* error = nullptr;
  bool ok = false;
  if (program) {
    // The address is a single argument and no shell reads it, so spaces and quotes in it need no
    // escaping.
    const gchar* argv[] = {program->c_str(), address.c_str(), nullptr};
    ok = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
                       nullptr, nullptr, nullptr, &error);
  } else {
    ok = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
  }
  // Success means that the launch worked, not that the program could show the address.
  if (ok) return success();
  Error failure{ErrorKind::Io, error ? error->message : "the system opener failed"};
  if (error) g_error_free(error);
  return failure;
}

namespace {

std::optional<std::string> file_uri(const std::filesystem::path& file) {
  // GLib makes a URI from an absolute path only; a relative one gives null and so no value.
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  if (!uri) return std::nullopt;
  std::string text(uri);
  g_free(uri);
  return text;
}

// The folder that holds a file, opened as any folder is, for want of a file manager that can
// select the file in it. Takes the folder.
void open_folder(std::filesystem::path* folder) {
  // This can run after show_in_folder() has returned, with no caller left to take the error, so it
  // goes to stderr.
  if (const Status opened = open_file(*folder); !opened) {
    std::fprintf(stderr, "oriel: the folder %s could not be opened: %s\n", folder->c_str(),
                 opened.error().message.c_str());
  }
  delete folder;
}

}  // namespace

Status open_file(const std::filesystem::path& file) {
  const auto uri = file_uri(file);
  if (!uri) return Error{ErrorKind::Io, "the file's name cannot be written as an address"};
  return open_address(*uri, std::nullopt);
}

void show_in_folder(const std::filesystem::path& file) {
  const auto uri = file_uri(file);
  if (!uri) return;
  // On the heap because the reply comes after this function has returned; the callback or
  // open_folder() deletes it.
  auto* folder = new std::filesystem::path(file.parent_path());
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    open_folder(folder);
    return;
  }
  const gchar* items[] = {uri->c_str(), nullptr};
  // Waits at most 5000 ms for the reply without blocking; the callback needs a running main loop.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* folder = static_cast<std::filesystem::path*>(data);
        if (GVariant* answer =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)) {
          g_variant_unref(answer);
          delete folder;
          return;
        }
        open_folder(folder);
      },
      folder);
  // The pending call keeps its own reference to the connection.
  g_object_unref(bus);
}

}  // namespace oriel::gtk
