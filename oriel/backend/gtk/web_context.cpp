#include "web_context.hpp"

#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>
#include <system_error>

#include "backend.hpp"
#include "ipc_names.hpp"
#include "web_view.hpp"
#include "window.hpp"

namespace oriel::gtk {
namespace {

WebRequest to_web_request(WebKitURISchemeRequest* request) {
  WebRequest out;
  out.url = webkit_uri_scheme_request_get_uri(request);
  if (const gchar* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(name,
                                                                                             value);
        },
        &out.headers);
  }
  // The body is never read: no answer of the internal origin depends on it, and any page may
  // send one of any size, which would be copied here, on the main thread, for nothing.
  return out;
}

// The internal origin, answered synchronously by the window whose web view asks.
void answer_internal_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  std::optional<WebResponse> response;
  if (Window* window = backend->window_for_view(webkit_uri_scheme_request_get_web_view(request))) {
    response = window->web_view().serve(to_web_request(request));
  }
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                        "the shell has no answer for this address");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  GBytes* bytes = g_bytes_new(response->body.data(), response->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(response->body.size()));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response->status),
                                        response->reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::optional<std::filesystem::path> extension_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  for (const auto& folder : extension_folders(exe)) {
    if (std::filesystem::is_regular_file(folder / gtk_ipc::kExtensionFile, ec)) return folder;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> extension_folders(const std::filesystem::path& exe) {
  const auto bin = exe.parent_path();
  std::vector<std::filesystem::path> folders{
      bin / gtk_ipc::kExtensionFolder, (bin / ORIEL_WEB_EXTENSION_FROM_BIN).lexically_normal()};
  // A program run from a build tree (the client, the developer tool, the tests) uses the copy the
  // build wrote there: the tree is the nearest folder above the program that holds the build's
  // marker. Nothing of the tree's place is compiled in, so the same sources built in two folders
  // give the same program; an installed program, with no marker above it, never looks there.
  const auto program = exe.lexically_normal();
  for (auto folder = program.parent_path(); folder.has_relative_path();
       folder = folder.parent_path()) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / ORIEL_BUILD_TREE_MARKER, ec)) {
      folders.push_back(folder / ORIEL_WEB_EXTENSION_IN_BUILD_TREE);
      break;
    }
  }
  return folders;
}

namespace {

std::shared_future<bool>& sandbox_check() {
  static std::shared_future<bool> check;
  return check;
}

}  // namespace

void check_sandbox_early() {
  if (!sandbox_check().valid()) sandbox_check() = std::async(std::launch::async, sandbox_works);
}

bool sandbox_available() {
  check_sandbox_early();
  return sandbox_check().get();
}

bool sandbox_works() {
  // The engine starts its web processes through bubblewrap with fresh namespaces; where that is
  // refused (a container without user namespaces, for one) the sandbox cannot start at all.
  gchar* bwrap = g_find_program_in_path("bwrap");
  if (!bwrap) return false;
  const gchar* argv[] = {
      bwrap,           "--ro-bind",         "/",    "/",    "--proc", "/proc", "--dev", "/dev",
      "--unshare-all", "--die-with-parent", "true", nullptr};
  gint status = -1;
  const gboolean spawned = g_spawn_sync(
      nullptr, const_cast<gchar**>(argv), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
      nullptr, nullptr, nullptr, &status, nullptr);
  g_free(bwrap);
  return spawned && g_spawn_check_wait_status(status, nullptr);
}

Result<WebKitWebContext*> make_web_context(const std::optional<std::filesystem::path>& profile_dir,
                                           const ShellNames& names, GtkBackend& backend) {
  const auto extensions = extension_folder();
  if (!extensions) {
    std::error_code ec;
    std::string searched;
    for (const auto& folder :
         extension_folders(std::filesystem::read_symlink("/proc/self/exe", ec))) {
      searched += (searched.empty() ? "" : ", ") + folder.string();
    }
    return Error{ErrorKind::WebViewCreation, std::string("the web-process extension ") +
                                                 gtk_ipc::kExtensionFile + " was not found in " +
                                                 searched};
  }

  WebKitWebContext* context = nullptr;
  if (profile_dir) {
    // The browsing data (cookies, storage, cache) is the user's alone, whatever the umask made of
    // the folder: only its owner may enter it.
    struct stat info {};
    if (lstat(profile_dir->c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == getuid() && (info.st_mode & 077) != 0) {
      chmod(profile_dir->c_str(), 0700);
    }
    const std::string data = profile_dir->string();
    const std::string cache = (*profile_dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Cookies are kept in memory unless given a file.
    const std::string cookies = (*profile_dir / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  } else {
    context = webkit_web_context_new();
  }

  if (sandbox_available()) webkit_web_context_set_sandbox_enabled(context, TRUE);

  webkit_web_context_set_web_extensions_directory(context, extensions->c_str());
  const std::string& handler = names.message_handler;
  const std::string& scheme = names.internal_scheme;
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(ss)", handler.c_str(), scheme.c_str()));

  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_internal_request, &backend,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

}  // namespace oriel::gtk
