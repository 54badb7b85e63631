#pragma once
// What every backend must do, stated once against the port and played on each backend through a
// driver of its own. A case opens windows through the port with callbacks that record what the
// backend reports (Probe), makes the page or the desktop act through the driver, and checks what
// came back. A driver that cannot make something happen on its platform says why, and the case
// is skipped with that reason and the platform's name (REQUIRE_ABILITY), never passed silently.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "oriel/port/backend.hpp"

namespace conformance {

// What a case may ask a driver to make happen.
enum class Ability {
  LiveWindows,  // windows are real: they exist until they are destroyed, and pages load in them
  PagePosts,    // the top-level document posts a text through the platform's channel
  PageFetches,  // the page requests an address of the internal origin and reads the answer
  PageRecords,  // the page keeps what the shell ran in it, for the case to read back
  Navigation,   // the top-level document navigates and another commits
  GoBack,       // the document before the current one in the history comes back
  // The engine reports a commit late, or never: a new document runs, and posts, before the
  // backend hears that it committed (a back/forward restore among them)
  UnreportedCommits,
  LeavingPosts,   // a document that the next one has replaced still posts as it unloads
  CloseRequest,   // the user asks to close a window (its close button, the window manager)
  PageCloses,     // the page itself asks to close its window (window.close())
  ProcessEnds,    // the engine's process that holds the page ends unexpectedly
  EngineEnds,     // the engine's own main process ends, and the web view with it
  Subframes,      // a document in a subframe of the page posts, and the frame is removed
  ResizeAndMove,  // the window is resized and moved from outside
  Focus,          // the window is given the keyboard focus, and another window takes it
  SystemTheme,    // the desktop's light or dark theme changes
  FileDrops,      // files are dragged over the window, and dropped or taken away again
  ScaleChange,    // the window's scale factor changes (it moves to a display of another density)
  MainLoop,       // tasks posted to the main thread run when the loop runs
};
const char* ability_name(Ability ability);

// The page's request and what the page got back.
struct Fetched {
  int status = 0;
  std::string body;
  std::string content_type;  // the response's Content-Type as the page reads it
};

class Driver {
 public:
  virtual ~Driver() = default;

  // The platform's name in skip reasons and failures.
  [[nodiscard]] virtual std::string platform() const = 0;
  virtual oriel::Backend& backend() = 0;
  // Why this platform (or this way of running it) cannot show `ability`; none: it can.
  [[nodiscard]] virtual std::optional<std::string> cannot(Ability ability) const = 0;
  // Completes a window's spec with what this platform's test runs need (a runtime, a profile).
  virtual void prepare(oriel::WindowSpec& spec) { (void)spec; }

  // Runs the main loop until done() holds or `limit` has passed; answers done().
  virtual bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;
  // Runs the main loop for a while, for cases that check that something does not happen.
  void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
  }

  // The window's top-level document has committed and runs (LiveWindows); after the page's
  // process ended, the document loaded again.
  virtual bool wait_for_page(const std::string& label, const std::string& url,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) = 0;
  // The window's top-level document posts `text` (PagePosts).
  virtual void page_posts(const std::string& label, const std::string& text) = 0;
  // The page requests `url` with `method` (PageFetches); none when it got no answer at all.
  virtual std::optional<Fetched> page_fetches(const std::string& label, const std::string& url,
                                              const std::string& method) = 0;
  // The page gets ready to record the answer to its call `callback` (PageRecords).
  virtual void page_awaits_answer(const std::string& label, std::uint32_t callback) = 0;
  // The answers the page's current document received for `callback`, as JSON texts.
  virtual std::vector<std::string> page_answers(const std::string& label,
                                                std::uint32_t callback) = 0;
  // The scripts that ran in the page's current document and that contain `mark`.
  virtual std::size_t page_ran(const std::string& label, const std::string& mark) = 0;
  // The top-level document goes to `url`; the next document has committed on return
  // (Navigation).
  virtual void navigate(const std::string& label, const std::string& url) = 0;
  // The top-level document goes to `url`, and the engine holds back its report that the new
  // document committed until report_commit (UnreportedCommits); the new document runs meanwhile.
  virtual void navigate_unreported(const std::string& label, const std::string& url) {
    (void)label;
    (void)url;
    ADD_FAILURE() << "navigate_unreported is not played on " << platform();
  }
  virtual void report_commit(const std::string& label) {
    (void)label;
    ADD_FAILURE() << "report_commit is not played on " << platform();
  }
  // The document before the current one in the history comes back (GoBack), with the engine's
  // report that it committed, or (UnreportedCommits) without one; it has committed on return.
  virtual void go_back(const std::string& label, bool reported) {
    (void)label;
    (void)reported;
    ADD_FAILURE() << "go_back is not played on " << platform();
  }
  // The top-level document goes to `url` and, as it unloads, posts `text`, which reaches the
  // backend only after the next document committed (LeavingPosts); on return as navigate.
  virtual void navigate_posting_on_leave(const std::string& label, const std::string& url,
                                         const std::string& text) {
    (void)label;
    (void)url;
    (void)text;
    ADD_FAILURE() << "navigate_posting_on_leave is not played on " << platform();
  }
  virtual void request_close(const std::string& label) = 0;
  virtual void page_closes(const std::string& label) = 0;
  virtual void end_page_process(const std::string& label) = 0;
  virtual void end_engine(const std::string& label) = 0;
  // The page adds a subframe showing `url` and waits until it has loaded; the subframe's
  // document posts `text`; the page removes the subframe (Subframes).
  virtual void page_adds_frame(const std::string& label, const std::string& url) = 0;
  virtual void frame_posts(const std::string& label, const std::string& text) = 0;
  virtual void page_removes_frame(const std::string& label) = 0;
  // The window's outer frame is moved or sized by the window manager (ResizeAndMove); sizes and
  // positions in physical pixels.
  virtual void resize(const std::string& label, int width, int height) = 0;
  virtual void move(const std::string& label, int x, int y) = 0;
  // The window is given the keyboard focus; the focus goes elsewhere, to no window of the shell
  // (Focus).
  virtual void focus(const std::string& label) = 0;
  virtual void unfocus(const std::string& label) = 0;
  // The desktop's theme becomes `theme`; none: back to what it was when the run began
  // (SystemTheme).
  virtual void set_system_theme(std::optional<oriel::Theme> theme) = 0;
  // Files are dragged onto the window's middle and dropped (drop) or taken away again (FileDrops).
  virtual void drag_files(const std::string& label, const std::vector<std::string>& paths,
                          bool drop) = 0;
  // The window's scale factor becomes `factor`, as when it moves to a display of that density
  // (ScaleChange).
  virtual void change_scale(const std::string& label, double factor) {
    (void)label;
    (void)factor;
    ADD_FAILURE() << "change_scale is not played on " << platform();
  }

  // What the window must be put through to raise an event of `kind`, and provoking it: one case
  // per kind that backends raise, so that a kind added to the protocol's table does not build
  // until it has one. Built on the abilities above; on return the event may still be on its way.
  static Ability ability_to_raise(oriel::WindowEventKind kind);
  void provoke(const std::string& label, oriel::WindowEventKind kind);
};

// The driver of this test program; each program defines make_driver() for its backend.
std::unique_ptr<Driver> make_driver();
Driver& driver();
// Ends the program's driver before the program ends.
void end_driver();

// What the backend reported for one window, through the callbacks of its WindowSpec.
struct Probe {
  struct Posted {
    std::string source_url;
    std::string text;
    oriel::FrameToken frame;
  };
  std::vector<Posted> posted;
  std::vector<oriel::WebRequest> requests;
  std::vector<oriel::WindowEvent> events;
  std::vector<oriel::FrameToken> ended_documents;
  std::vector<oriel::FrameToken> frames_gone;
  int documents_gone = 0;
  int close_requests = 0;
  bool destroyed = false;
  // What on_close_requested answers.
  bool allow_close = true;

  [[nodiscard]] std::vector<Posted> posted_text(const std::string& text) const;
  [[nodiscard]] std::vector<oriel::WindowEvent> events_of(oriel::WindowEventKind kind) const;
};

// A script that leaves `mark` in the page, for page_ran.
std::string mark_script(const std::string& mark);

// The internal origin's names that the suite hands the backends, as a core would.
oriel::ShellNames shell_names(const oriel::Platform& platform);

// Every case's fixture: opens windows on the program's backend and closes what is left of them
// afterwards.
class Conformance : public ::testing::Test {
 protected:
  void TearDown() override;

  // Opens a window showing `page` of the internal origin (the conformance site's pages answer
  // with a small document; see serve()). Fails the case when the backend refuses.
  struct Window {
    std::string label;
    std::string title;
    std::string start_url;
    bool closable = true;
    std::shared_ptr<Probe> probe;
  };
  Window open_window(const std::function<void(oriel::MainWindowSettings&)>& adjust = {},
                     const std::string& page = "start.html");
  // An address of the internal origin.
  [[nodiscard]] std::string internal_url(const std::string& path) const;
  // Waits (pumping the loop) until `done` holds; fails the case with `what` when it does not.
  bool eventually(const std::function<bool()>& done, const std::string& what,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The window query, asked from the main thread.
  oriel::Result<oriel::WindowAnswer> query(const std::string& label, oriel::WindowQuery query);

 private:
  std::vector<Window> windows_;
};

// The conformance site: every page is a small HTML document whose body names its path; an
// address under /missing/ has no answer; /echo answers with the request's method and body.
std::optional<oriel::WebResponse> serve(const oriel::WebRequest& request);

}  // namespace conformance

// Skips the case, naming it and the platform, when the driver cannot make `ability` happen.
#define REQUIRE_ABILITY(ability)                                                           \
  do {                                                                                     \
    if (const auto why_not = ::conformance::driver().cannot(ability)) {                    \
      GTEST_SKIP() << ::testing::UnitTest::GetInstance()->current_test_info()->name()      \
                   << " cannot be shown on " << ::conformance::driver().platform() << " (" \
                   << ::conformance::ability_name(ability) << "): " << *why_not;           \
    }                                                                                      \
  } while (false)
