// GTK and WebKitGTK, in this process, on the X display that the test's wrapper started: pages run
// for real; the window manager's part is played on a connection of the driver's own to the X
// server, as another client moves and sizes a window (GTK treats its own moves as no news).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "conformance.hpp"
#include "x11_outside.hpp"

namespace conformance {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Page actions go through run(), which evaluates a script in the page and pumps the GLib main
// context until its value is back. Window actions look up the GTK window by its title and act on
// its X window through outside_, or on the web view inside it. Everything happens on the test's
// own thread, so the backend and the pages' messages only make progress while something here
// pumps.
class GtkDriver final : public Driver {
 public:
  GtkDriver() : backend_(oriel::make_platform_backend()) {}

  [[nodiscard]] std::string platform() const override { return "GTK (WebKitGTK under Xvfb)"; }
  oriel::Backend& backend() override { return *backend_; }

  // No value means that the ability is there; a text is the reason why it is not.
  [[nodiscard]] std::optional<std::string> cannot(Ability ability) const override {
    if (ability == Ability::EngineEnds)
      return "WebKitGTK's main process is this program itself: no engine process of its own "
             "stands behind the web view, whose end the window could outlive";
    if (ability == Ability::ScaleChange)
      return "GDK reads the X screen's scale once, when the display opens, and Xvfb has no way to "
             "change it while the program runs";
    if (ability == Ability::UnreportedCommits)
      return "the web process names each document as the engine gives it its script context, "
             "before any script of it runs, and the engine offers no way to hold that back";
    return std::nullopt;
  }

  // Checks done() before the clock, so a condition that already holds succeeds even with a zero
  // limit. done() may pump by itself, as wait_for_page's does through run(); the deadline is
  // looked at only between its calls, so a slow check can overrun the limit.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) override {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      // The iteration doesn't block, since a blocking one could sleep past the deadline when no
      // event comes. The short sleep is taken only when nothing was dispatched, which spares the
      // processor without slowing a busy loop.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  bool wait_for_page(const std::string& label, const std::string& url,
                     std::chrono::milliseconds limit) override {
    return pump_until(
        [&] {
          // The address and the ready state are read in one script, so they belong to the same
          // document: "complete" from the old page can't be paired with the new address. A script
          // lost in the change of documents yields no value and is simply tried again, after 5 s
          // at most.
          const auto state = run(label, "return location.href + ' ' + document.readyState;", 5s);
          return state && state->is_string() && *state == url + " complete";
        },
        limit);
  }

  // Both strings enter the script as JSON, which quotes and escapes them into JavaScript literals.
  // The return of this call says only that the script was evaluated or given up; a test still has
  // to wait for the text to reach the shell.
  void page_posts(const std::string& label, const std::string& text) override {
    const auto handler = shell_names(backend_->platform()).message_handler;
    run(label, "window.webkit.messageHandlers[" + json(handler).dump() + "].postMessage(" +
                   json(text).dump() + "); return true;");
  }

  std::optional<Fetched> page_fetches(const std::string& label, const std::string& url,
                                      const std::string& method) override {
    // A fetch that throws gives null, and so no value, which differs from an HTTP error: a 404
    // comes back as a Fetched with that status.
    const auto got = run(label, "try { const r = await fetch(" + json(url).dump() +
                                    ", {method: " + json(method).dump() +
                                    "}); return {status: r.status, body: await r.text(),"
                                    " type: r.headers.get('content-type') || ''}; }"
                                    " catch (e) { return null; }");
    if (!got || !got->is_object()) return std::nullopt;
    return Fetched{got->value("status", 0), got->value("body", ""), got->value("type", "")};
  }

  // Puts a function under the callback's name on the window and an empty list beside it. For
  // callback 7, calling window._7("yes") adds the JSON text "yes", quotes included, to answers[7].
  // Calling this again for the same number drops the earlier answers. Both live on the window
  // object, so a new document has neither until this is called there.
  void page_awaits_answer(const std::string& label, std::uint32_t callback) override {
    const std::string id = std::to_string(callback);
    run(label,
        "const answers = window.__conformanceAnswers = window.__conformanceAnswers || {};"
        "answers[" +
            id +
            "] = [];"
            "window['_" +
            id + "'] = (v) => answers[" + id +
            "].push(JSON.stringify(v));"
            "return true;");
  }

  // Empty when no answer came, when the current document never registered the callback, and when
  // the script gave no value.
  std::vector<std::string> page_answers(const std::string& label, std::uint32_t callback) override {
    const auto got = run(label, "return (window.__conformanceAnswers || {})[" +
                                    std::to_string(callback) + "] || [];");
    if (!got || !got->is_array()) return {};
    return got->get<std::vector<std::string>>();
  }

  // Counts in the current document only, as its marks list is a property of its window. It is 0
  // too when the list doesn't exist or the script gives no value.
  std::size_t page_ran(const std::string& label, const std::string& mark) override {
    const auto got = run(label, "return (window.__conformanceMarks || []).filter((m) => m === " +
                                    json(mark).dump() + ").length;");
    return got && got->is_number() ? got->get<std::size_t>() : 0;
  }

  // The assignment only starts the navigation, so the method waits until the new document has
  // loaded; scripts run by later calls then meet that document and not the one being left.
  void navigate(const std::string& label, const std::string& url) override {
    run(label, "location.href = " + json(url).dump() + "; return true;");
    EXPECT_TRUE(wait_for_page(label, url, 30s)) << "the page did not go to " << url;
  }

  // The back/forward cache is off here: the document before comes back loaded afresh.
  void go_back(const std::string& label, bool reported) override {
    EXPECT_TRUE(reported) << "every commit is reported on GTK";
    // The address is taken before going back, because the only sign of arrival used here is a
    // complete document at a different address. Two neighbouring history entries with the same
    // address would therefore never count as a move. Without a starting address the wait runs out
    // and fails.
    const auto here = run(label, "return location.href;");
    run(label, "history.back(); return true;");
    EXPECT_TRUE(pump_until(
        [&] {
          const auto state = run(label, "return [location.href, document.readyState];", 5s);
          return state && here && (*state)[0] != *here && (*state)[1] == "complete";
        },
        30s))
        << "the page did not go back";
  }

  void navigate_posting_on_leave(const std::string& label, const std::string& url,
                                 const std::string& text) override {
    const auto handler = shell_names(backend_->platform()).message_handler;
    // The handler and its postMessage are looked up now and kept by the listener, so that nothing
    // has to be looked up while the page is being torn down. post.call(holder, ...) restores the
    // receiver that a method loses when it is taken off its object. The listener is in place
    // before navigate() starts, as run() waits for the script.
    run(label, "const post = window.webkit.messageHandlers[" + json(handler).dump() +
                   "].postMessage; const holder = window.webkit.messageHandlers[" +
                   json(handler).dump() +
                   "]; addEventListener('pagehide', () => post.call(holder, " + json(text).dump() +
                   ")); return true;");
    navigate(label, url);
  }

  void request_close(const std::string& label) override {
    // gtk_window_close asks as the window manager's close button does, through delete-event, so a
    // handler can still refuse. A label without a window is passed over silently.
    if (GtkWindow* window = find_window(label)) gtk_window_close(window);
  }

  void page_closes(const std::string& label) override {
    // The timer puts the close after this script's return, so that run() can get its value before
    // the page goes.
    run(label, "setTimeout(() => window.close(), 0); return true;");
  }

  void end_page_process(const std::string& label) override {
    GtkWindow* window = find_window(label);
    WebKitWebView* view = window ? find_view(GTK_WIDGET(window)) : nullptr;
    ASSERT_NE(view, nullptr) << "no web view in window " << label;
    webkit_web_view_terminate_web_process(view);
  }

  void end_engine(const std::string&) override { ADD_FAILURE() << "not on GTK"; }

  void page_adds_frame(const std::string& label, const std::string& url) override {
    // onload is set before the frame is attached, so the load can't be missed, and the script
    // returns only after it. The fixed id is how frame_posts and page_removes_frame find the frame
    // again.
    const auto added = run(label,
                           "const frame = document.createElement('iframe');"
                           "frame.id = 'conformance-frame';"
                           "const loaded = new Promise((done) => frame.onload = done);"
                           "frame.src = " +
                               json(url).dump() +
                               ";"
                               "document.body.appendChild(frame); await loaded; return true;");
    EXPECT_TRUE(added && *added == true) << "the subframe did not load";
  }

  void frame_posts(const std::string& label, const std::string& text) override {
    const auto handler = shell_names(backend_->platform()).message_handler;
    // Runs in the top document but uses the handler object of the frame's own window, so the
    // message is posted from the frame. Reaching into contentWindow this way works only for a
    // frame of the same origin.
    run(label,
        "document.getElementById('conformance-frame').contentWindow"
        ".webkit.messageHandlers[" +
            json(handler).dump() + "].postMessage(" + json(text).dump() + "); return true;");
  }

  void page_removes_frame(const std::string& label) override {
    run(label, "document.getElementById('conformance-frame').remove(); return true;");
  }

  void resize(const std::string& label, int width, int height) override {
    EXPECT_TRUE(outside_.resize(x_window(label), width, height)) << "no X window for " << label;
  }

  void move(const std::string& label, int x, int y) override {
    EXPECT_TRUE(outside_.move(x_window(label), x, y)) << "no X window for " << label;
  }

  // The end-to-end tests' drag tool plays the drag as another X client, from a source window of
  // its own to the window's middle, with the pointer that XTest moves.
  void focus(const std::string& label) override {
    GdkWindow* window = x_window(label);
    // A null window would mean something else to outside_.focus: unfocus passes it to take the
    // focus away. A missing window has to stop here.
    ASSERT_NE(window, nullptr) << "no X window for " << label;
    EXPECT_TRUE(outside_.focus(window));
  }

  void unfocus(const std::string&) override { EXPECT_TRUE(outside_.focus(nullptr)); }

  // The desktop's theme as GTK learns it from the desktop: the theme's name.
  void set_system_theme(std::optional<oriel::Theme> theme) override {
    GtkSettings* settings = gtk_settings_get_default();
    // The name is saved on the first call only, before anything is changed; later calls would
    // otherwise save a theme set by the test. Passing no theme puts the saved name back.
    if (!original_theme_) {
      gchar* name = nullptr;
      g_object_get(settings, "gtk-theme-name", &name, nullptr);
      original_theme_ = name ? name : "Adwaita";
      g_free(name);
    }
    const std::string name = !theme                         ? *original_theme_
                             : *theme == oriel::Theme::Dark ? "Adwaita-dark"
                                                            : "Adwaita";
    g_object_set(settings, "gtk-theme-name", name.c_str(), nullptr);
  }

  void drag_files(const std::string& label, const std::vector<std::string>& paths,
                  bool drop) override {
    const auto at = backend_->query_window(label, oriel::WindowQuery::InnerPosition);
    const auto size = backend_->query_window(label, oriel::WindowQuery::InnerSize);
    ASSERT_TRUE(at.ok() && size.ok()) << "no window " << label;
    const auto [x, y] = std::get<oriel::PhysicalPosition>(*at);
    const auto [width, height] = std::get<oriel::PhysicalSize>(*size);
    // The tool takes the target point first, then --cancel if the files are not to be dropped,
    // then the paths. The point is the middle of the client area in screen pixels: a 640 by 480
    // window at 100,80 gives 420,320.
    std::vector<std::string> args{ORIEL_CONFORMANCE_DRAG_TOOL, std::to_string(x + width / 2),
                                  std::to_string(y + height / 2)};
    if (!drop) args.emplace_back("--cancel");
    args.insert(args.end(), paths.begin(), paths.end());
    // argv only borrows the characters of args, so args must not change from here until the tool
    // is started. g_subprocess_newv finds the end of the list by the null pointer.
    std::vector<const gchar*> argv;
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    GError* error = nullptr;
    GSubprocess* tool = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error);
    ASSERT_NE(tool, nullptr) << "the drag tool did not start: " << (error ? error->message : "");
    bool ended = false;
    // The wait must not block: the window being dragged over lives in this process, and it can
    // answer the tool's drag only while the main context is pumped.
    g_subprocess_wait_async(
        tool, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; }, &ended);
    const bool in_time = pump_until([&] { return ended; }, 60s);
    if (in_time) {
      // The exit status is meaningful only after a normal exit, so that is asked first; a tool
      // ended by a signal counts as failed.
      EXPECT_TRUE(g_subprocess_get_if_exited(tool) && g_subprocess_get_exit_status(tool) == 0)
          << "the drag tool failed";
    } else {
      ADD_FAILURE() << "the drag tool did not end";
      g_subprocess_force_exit(tool);
      pump_until([&] { return ended; }, 5s);
    }
    g_object_unref(tool);
  }

 private:
  // Runs body in the window's top-level document as an async function's body; its value as JSON.
  std::optional<json> run(const std::string& label, const std::string& body,
                          std::chrono::milliseconds limit = 20s) {
    auto* evaluation = backend_->diagnostics();
    if (!evaluation) {
      ADD_FAILURE() << "the GTK backend evaluates no scripts for their result";
      return std::nullopt;
    }
    // The outcome is shared with the callback because run() may give up at its limit while the
    // evaluation is still under way; a late result then lands in memory the callback still holds,
    // not in a stack frame that is gone.
    auto outcome = std::make_shared<std::optional<oriel::Result<json>>>();
    evaluation->evaluate_for_result(label, body,
                                    [outcome](oriel::Result<json> got) { *outcome = got; });
    // A timeout and a script that failed look the same to the caller: no value.
    if (!pump_until([&] { return outcome->has_value(); }, limit) || !(*outcome)->ok())
      return std::nullopt;
    // The three stars go through the shared pointer, the optional and the Result to the JSON.
    return ***outcome;
  }

  // The window's GTK window, found by its title, which the backend gives.
  GtkWindow* find_window(const std::string& label) {
    // The title is the only link between a label and its GTK window, so windows open at the same
    // time need different titles; of several with the same one, the last in GTK's list is taken.
    const auto title = backend_->query_window(label, oriel::WindowQuery::Title);
    if (!title.ok()) return nullptr;
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      auto* window = GTK_WINDOW(item->data);
      const gchar* text = gtk_window_get_title(window);
      if (text && std::get<std::string>(*title) == text) found = window;
    }
    // The list belongs to the caller but the windows in it do not, so only the list is freed.
    g_list_free(windows);
    return found;
  }

  GdkWindow* x_window(const std::string& label) {
    GtkWindow* window = find_window(label);
    // Null also for a window that exists but isn't realized, since GTK makes the GdkWindow only
    // then.
    return window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  }

  // Searches depth first and stops at the first web view, so the nesting of containers around it
  // doesn't matter.
  static WebKitWebView* find_view(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* item = children; item && !found; item = item->next)
      found = find_view(GTK_WIDGET(item->data));
    g_list_free(children);
    return found;
  }

  std::unique_ptr<oriel::Backend> backend_;
  X11Outside outside_;
  // Empty until set_system_theme is first called.
  std::optional<std::string> original_theme_;
};

}  // namespace

std::unique_ptr<Driver> make_driver() { return std::make_unique<GtkDriver>(); }

}  // namespace conformance
