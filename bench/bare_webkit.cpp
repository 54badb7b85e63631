// bare_webkit: the smallest WebKitGTK program that does what the client does for one page, as the
// benchmarks' baseline: a window with a web view, the site's files served from disk under a
// custom scheme, and a round trip from the page to native code and back (a script message
// handler and an evaluated reply) behind window.__ORIEL__.core.invoke.
//
//   bare_webkit --eval FILE [--linger SECONDS] [--window-callbacks]
//
// With --window-callbacks the page side keeps its pending calls the way the client's bridge must:
// each call registers two one-shot callbacks as properties "_<random number>" of window, each
// deleting the other when it runs, and the reply script calls the property if the page still has
// it, else warns on the console. Without it, a Map keeps them: the smallest round trip.
//
// FILE is run as the body of an async function once the welcome page has loaded; its result is
// printed as one line of JSON and the program exits 0 (1 when it throws).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string g_site;  // the site folder
std::string g_script;
// Seconds to keep the program running after the result is printed. It stays 0, meaning quit at
// once, unless --linger sets it.
double g_linger = 0;
// Set to 1 by on_result when the script throws, and read by main once gtk_main has returned.
int g_exit_code = 0;

// A call registers two properties but posts only the id of the success one, so that is the one the
// reply names. Running either deletes itself and its partner, leaving nothing on window. The loop
// in register draws again while the name is taken. The properties must be configurable, or
// deleteProperty would fail and they would pile up. Drawing 3141592653 gives the property
// "_3141592653" and posts the id as a number.
const char* kWindowCallbacksBridge = R"JS(
(function () {
  const handler = window.webkit.messageHandlers.bare;
  const word = new Uint32Array(1);
  function register(callback) {
    let property;
    do {
      property = '_' + window.crypto.getRandomValues(word)[0];
    } while (Object.prototype.hasOwnProperty.call(window, property));
    Object.defineProperty(window, property, {
      value: function (result) { Reflect.deleteProperty(window, property); callback(result); },
      writable: false,
      configurable: true,
    });
    return Number(property.slice(1));
  }
  window.__ORIEL__ = { core: { invoke: function (cmd, args) {
    return new Promise(function (resolve, reject) {
      const ids = {};
      ids.callback = register(function (r) { Reflect.deleteProperty(window, '_' + ids.error); resolve(r); });
      ids.error = register(function (e) { Reflect.deleteProperty(window, '_' + ids.callback); reject(e); });
      handler.postMessage(JSON.stringify({ id: ids.callback, cmd: cmd, args: args || {} }));
    });
  } } };
})();
)JS";
// Picks both the script injected into the page and the form of the reply in on_script_message. The
// two must agree, so it is set while reading the options and not changed afterwards.
bool g_window_callbacks = false;

// Ids count up from 1 for each page load. The entry leaves the Map before its promise resolves,
// and a reply with an unknown id does nothing.
const char* kBridge = R"JS(
(function () {
  let next = 1;
  const pending = new Map();
  const handler = window.webkit.messageHandlers.bare;
  window.__bareReply = function (id, value) {
    const resolve = pending.get(id);
    pending.delete(id);
    if (resolve) resolve(value);
  };
  window.__ORIEL__ = { core: { invoke: function (cmd, args) {
    const id = next++;
    return new Promise(function (resolve) {
      pending.set(id, resolve);
      handler.postMessage(JSON.stringify({ id: id, cmd: cmd, args: args || {} }));
    });
  } } };
})();
)JS";

// Sets ok by whether the file opened, before anything is read, so an empty file gives ok and an
// empty string.
std::string read_file(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The suffixes are compared with case, so "/A.JS" falls through to the generic type.
const char* content_type(const std::string& path) {
  if (g_str_has_suffix(path.c_str(), ".html")) return "text/html";
  if (g_str_has_suffix(path.c_str(), ".js")) return "text/javascript";
  if (g_str_has_suffix(path.c_str(), ".css")) return "text/css";
  if (g_str_has_suffix(path.c_str(), ".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Finishes each request exactly once, either with an error or with a stream over the whole file.
void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  // Two dots anywhere refuse the path, even inside a name such as "/a..b.js", and the file is then
  // never opened. Otherwise read_file overwrites ok with its own outcome.
  bool ok = path.find("..") == std::string::npos;
  std::string body = ok ? read_file(g_site + path, ok) : std::string();
  if (!ok) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the body, because WebKit may read the stream after this function has
  // returned and the string is gone. The stream keeps its own reference to the bytes, so both
  // local references can be dropped below.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(body.size()),
                                   content_type(path));
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The native side of greet: the same greeting, answered by evaluating a script in the page.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                       WebKitWebView* view) {
  // The bridge posts the output of JSON.stringify, so the value is a string, and its text is the
  // JSON to parse.
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  static JSCContext* context = jsc_context_new();  // for reading and writing JSON only
  JSCValue* message = jsc_value_new_from_json(context, text);
  g_free(text);
  // Each property read returns a new reference, released in the loop at the end. A call without a
  // name yields the undefined value, which reads as the text "undefined".
  JSCValue* id = jsc_value_object_get_property(message, "id");
  JSCValue* args = jsc_value_object_get_property(message, "args");
  JSCValue* name = jsc_value_object_get_property(args, "name");
  gchar* name_text = jsc_value_to_string(name);
  std::string greeting = std::string("Hello, ") + name_text + "! You've been greeted from C++!";
  JSCValue* reply = jsc_value_new_string(context, greeting.c_str());
  // Written as JSON, the greeting becomes a quoted literal that can be spliced into a script: a
  // quote or backslash in the name arrives escaped.
  gchar* reply_json = jsc_value_to_json(reply, 0);
  std::string script;
  if (g_window_callbacks) {
    // These ids span the full unsigned 32-bit range. 3141592653 is above 2147483647, the largest
    // signed value, so the id is read as a double, which holds it exactly, and then narrowed to
    // unsigned.
    const std::string number = std::to_string(static_cast<std::uint32_t>(jsc_value_to_double(id)));
    script = "if(typeof window[\"_" + number + "\"]===\"function\")window[\"_" + number + "\"](" +
             reply_json + ");else console.warn(\"[bare] Couldn't find callback id " + number +
             " in window. This happens when the page is reloaded while a native operation is "
             "running.\")";
  } else {
    // The Map's ids are small numbers counted from 1, so a signed 32-bit read is enough here.
    script =
        "window.__bareReply(" + std::to_string(jsc_value_to_int32(id)) + "," + reply_json + ")";
  }
  // The length is passed explicitly, and with no callback nothing waits for the script's own
  // result.
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  g_free(reply_json);
  g_free(name_text);
  for (JSCValue* v : {reply, name, args, id, message}) g_object_unref(v);
}
G_GNUC_END_IGNORE_DEPRECATIONS

gboolean quit_later(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// Runs when the promise of the evaluated function settles. Finishing gives either a value or an
// error, and both branches then schedule the exit.
void on_result(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value) {
    gchar* json = jsc_value_to_json(value, 0);
    // A script that returns nothing yields undefined, which has no JSON form, so "null" is printed
    // to keep the output to one line of JSON.
    std::printf("%s\n", json ? json : "null");
    // main leaves through _Exit, which does not flush stdio; without this a line buffered for a
    // pipe would be lost.
    std::fflush(stdout);
    g_free(json);
    g_object_unref(value);
  } else {
    std::fprintf(stderr, "bare_webkit: the script failed: %s\n", error->message);
    g_error_free(error);
    g_exit_code = 1;
  }
  // The timer takes milliseconds: --linger 1.5 waits 1500. With 0 the quit still goes through the
  // main loop.
  g_timeout_add(static_cast<guint>(g_linger * 1000), quit_later, nullptr);
}

// Starts the user's script once only, since a later navigation or reload reports a finished load
// again.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  static bool started = false;
  if (event != WEBKIT_LOAD_FINISHED || started) return;
  started = true;
  // The script gets an inner async function of its own, so its return and await work as in a plain
  // body. The line break after it ends a trailing // comment, which would otherwise swallow the
  // closing brace.
  const std::string body =
      "if (document.readyState !== 'complete') await new Promise(function (r) {"
      " window.addEventListener('load', r, { once: true }); });\n"
      "return await (async function () {\n" +
      g_script + "\n})();\n";
  webkit_web_view_call_async_javascript_function(view, body.data(),
                                                 static_cast<gssize>(body.size()), nullptr, nullptr,
                                                 nullptr, nullptr, on_result, nullptr);
}

// Tries the sandbox by running "true" inside fresh namespaces. bwrap may be installed and still
// fail where the system forbids such namespaces, so finding the program would not be enough.
bool bwrap_works() {
  const gchar* argv[] = {
      "bwrap",         "--ro-bind",         "/",    "/",    "--proc", "/proc", "--dev", "/dev",
      "--unshare-all", "--die-with-parent", "true", nullptr};
  // Filled in only when the spawn succeeds; the && keeps the status from being checked otherwise.
  gint status = -1;
  return g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

// Returns 2 for bad arguments or an unreadable script and 101 when GTK cannot start, as without a
// display. Past that point the exit code comes from on_result.
int main(int argc, char** argv) {
  g_site = BARE_SITE_DIR;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--window-callbacks") {
      g_window_callbacks = true;
      // The loop steps over an option and its value, but this option has no value. Found at 1, i
      // drops to 0 and the step of 2 brings it to 2, the next argument.
      --i;
      continue;
    }
    if (i + 1 >= argc) return 2;
    if (option == "--eval") {
      bool ok = false;
      g_script = read_file(argv[i + 1], ok);
      if (!ok) return 2;
    } else if (option == "--linger") {
      g_linger = std::atof(argv[i + 1]);
    } else {
      return 2;
    }
  }
  // Reached when --eval was not given, and also when its file is empty.
  if (g_script.empty()) {
    std::fputs("usage: bare_webkit --eval FILE [--linger SECONDS] [--window-callbacks]\n", stderr);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) return 101;

  WebKitWebContext* context = webkit_web_context_new();
  // WebKit accepts this setting only before the context has started a web process, so it comes
  // before the view is made.
  if (bwrap_works()) webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  // Has WebKit treat the scheme like https, for instance in mixed-content checks.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bare");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start, so window.__ORIEL__ exists before the page's own scripts run.
  WebKitUserScript* bridge = webkit_user_script_new(
      g_window_callbacks ? kWindowCallbacksBridge : kBridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  // This name must match messageHandlers.bare in both bridges and the detail of the signal
  // connected below. It is registered before loading, as the bridge looks the handler up as soon
  // as it runs.
  webkit_user_content_manager_register_script_message_handler(content, "bare");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  // The view is passed as user data because on_script_message evaluates its reply there.
  g_signal_connect(content, "script-message-received::bare", G_CALLBACK(on_script_message), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // serve looks only at the path, so the host merely gives the page an origin.
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  // Skips static destructors and exit handlers, so no teardown of the view or context runs here.
  std::_Exit(g_exit_code);
}
