/*
 * Runs the application's windows on GTK and WebKitGTK. Creating a window finds or makes the web
 * context for its profile, builds the window in it and keeps it under its label; scripts, answers
 * and queries then reach it by that label and must cope with a window already gone. Work for the
 * main thread is queued as a source on GLib's default context, and window queries go through a
 * caller built on that queue. The loop, the quit flag and the exit code are shared so that a quit
 * may come before the loop starts. Windows are released before the contexts they use.
 */
#include "backend.hpp"

#include <utility>

#include "ipc_names.hpp"
#include "opener.hpp"
#include "spell_checking.hpp"
#include "web_context.hpp"
#include "web_view.hpp"
#include "window.hpp"

namespace oriel {

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<gtk::GtkBackend>(); }

namespace gtk {
namespace {

using nlohmann::json;

void run_boxed(std::function<void()>* task) { (*task)(); }

}  // namespace

GtkBackend::GtkBackend()
    : downloads_([this](WebKitWebView* view, const Notice& notice) { tell(view, notice); },
                 permission_decisions_),
      caller_([this](std::function<void()> task) { post_to_main(std::move(task)); }) {
  // Overlaps the toolkit's start.
  check_sandbox_early();
  // The check variant reports a missing display instead of ending the process; creating a window
  // then returns an error and the loop is not entered.
  display_ok_ = gtk_init_check(nullptr, nullptr);
  // Every event passes here before the toolkit handles it: the toolkit drops a request to close a
  // window that a modal dialog shadows, and the window must not lose it.
  if (display_ok_) {
    gdk_event_handler_set(
        [](GdkEvent* event, gpointer data) {
          if (event->type == GDK_DELETE) {
            for (const auto& [label, window] : static_cast<GtkBackend*>(data)->windows_) {
              if (window->owns(event->any.window)) {
                window->close_requested_during_modal();
                break;
              }
            }
          }
          // This handler takes the place of GTK's own, so each event has to be passed on, close
          // requests included, or windows would stop drawing and taking input.
          gtk_main_do_event(event);
        },
        this, nullptr);
  }
}

GtkBackend::~GtkBackend() {
  if (display_ok_) {
    // The installed handler holds a pointer to this object, so a plain forwarder replaces it
    // before anything is torn down.
    gdk_event_handler_set([](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                          nullptr);
  }
  windows_.clear();
  for (auto& [key, context] : contexts_) g_object_unref(context);
}

std::optional<std::filesystem::path> GtkBackend::data_root() const {
  const gchar* folder = g_get_user_data_dir();
  if (!folder || !*folder) return std::nullopt;
  return std::filesystem::path(folder);
}

// Windows with the same profile folder share one context, and those without a folder share the one
// under the empty key. An existing context is returned as it is, so the names of a later spec have
// no effect on it. Returning early also means each context is watched for downloads once.
Result<WebKitWebContext*> GtkBackend::context_for(const WindowSpec& spec) {
  const std::string key = spec.profile_dir ? spec.profile_dir->string() : std::string();
  if (auto it = contexts_.find(key); it != contexts_.end()) return it->second;
  auto context = make_web_context(spec.profile_dir, spec.names, *this);
  if (!context) return context.error();
  contexts_.emplace(key, *context);
  downloads_.watch(*context);
  return *context;
}

Window* GtkBackend::find(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Window* GtkBackend::window_for_view(WebKitWebView* view) const {
  for (const auto& [label, window] : windows_) {
    if (window->web_view().view() == view) return window.get();
  }
  return nullptr;
}

// A pop-up's page, or one whose view has gone, tells the person in the first of the windows.
void GtkBackend::tell(WebKitWebView* view, const Notice& notice) {
  Window* window = view ? window_for_view(view) : nullptr;
  if (!window && !windows_.empty()) window = windows_.begin()->second.get();
  if (window) window->show_notice(notice);
}

Status GtkBackend::create_window(WindowSpec spec) {
  if (!display_ok_) return Error{ErrorKind::DisplayUnavailable, "GTK could not open the display"};
  const std::string label = spec.settings ? spec.settings->label : std::string("main");
  if (find(label))
    return Error{ErrorKind::DuplicateLabel,
                 "a window with the label `" + label + "` already exists"};
  auto context = context_for(spec);
  if (!context) return context.error();

  // The window is in the map before it is built, so lookups during the build can find it. A failed
  // build erases it again, which frees the label for another try; the context stays for later
  // windows.
  auto& slot = windows_[label];
  slot = std::make_unique<Window>(*this, std::move(spec));
  if (auto built = slot->build(*context); !built) {
    Error error = built.error();
    windows_.erase(label);
    return error;
  }
  enable_spell_checking_after_load(*context, slot->web_view().view());
  return success();
}

void GtkBackend::window_destroyed(Window* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second.get() != window) continue;
    // The window is still inside its own destroy handler: release it from the main loop.
    auto* released = it->second.release();
    // Ownership was released first, so erasing the entry does not delete the window. The label is
    // free at once, while the object lives until the idle callback runs.
    windows_.erase(it);
    g_idle_add(
        [](gpointer data) -> gboolean {
          delete static_cast<Window*>(data);
          return G_SOURCE_REMOVE;
        },
        released);
    return;
  }
}

void GtkBackend::evaluate(const std::string& label, FrameToken frame, const std::string& script) {
  if (auto* window = find(label)) window->web_view().evaluate(frame, script);
}

void GtkBackend::answer(const std::string& label, FrameToken frame, const CallbackAnswer& answer) {
  if (auto* window = find(label)) window->web_view().answer(frame, answer);
}

void GtkBackend::evaluate_for_result(const std::string& label, const std::string& body,
                                     std::function<void(Result<json>)> done) {
  auto* window = find(label);
  if (!window) {
    // For an unknown label the callback runs before this function returns, so callers must be
    // ready for an immediate answer.
    done(Error{ErrorKind::WindowNotFound, "no window with the label `" + label + "`"});
    return;
  }
  window->web_view().evaluate_for_result(body, std::move(done));
}

int GtkBackend::run_loop() {
  // A quit requested beforehand skips the loop, which could otherwise run on with nobody left to
  // end it; the clean-up below still happens.
  if (!quit_requested_ && display_ok_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  // Downloads still under way end with the application and leave nothing behind.
  downloads_.end_all();
  // Worker threads still waiting for the main thread get their answer now.
  caller_.close();
  return exit_code_;
}

// The last call decides the exit code, but the loop is told to end only once. Before the loop
// runs, only the flag is set, and run_loop() reads it.
void GtkBackend::quit(int exit_code) {
  exit_code_ = exit_code;
  if (loop_running_) {
    if (!quit_requested_) gtk_main_quit();
  }
  quit_requested_ = true;
}

void GtkBackend::post_to_main(std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  GSource* source = g_idle_source_new();
  // Answers to pages share the priority of input and redraws rather than waiting behind them.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The destroy callback owns the boxed task, so it is freed after its single run and also if the
  // source is removed without running.
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        run_boxed(static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  // The main context holds its own reference after attaching, so the local one is dropped here.
  g_source_unref(source);
}

Result<WindowAnswer> GtkBackend::query_window(const std::string& label, WindowQuery query) {
  // The window is looked up inside the task, since it may close between the question and its turn
  // on the main thread. Label and query are captured by value.
  return caller_.call([this, label, query]() -> Result<WindowAnswer> {
    auto* window = find(label);
    if (!window)
      return Error{ErrorKind::WindowNotFound, "no window with the label `" + label + "`"};
    return window->query(query);
  });
}

Status GtkBackend::open_address(const std::string& address,
                                const std::optional<std::string>& program) {
  // The qualifier is needed: inside the class the plain name would find this member and not the
  // free function.
  return gtk::open_address(address, program);
}

}  // namespace gtk
}  // namespace oriel
