/*
 * Plays the conformance cases on the backend that the program's driver supplies, and holds what
 * the cases share. open_window builds a spec whose callbacks write into a Probe, hands it to the
 * backend and waits for the first page. The case then acts through driver() and waits with
 * eventually, which runs the main loop until the Probe shows the expected result. Page requests
 * are recorded there too and answered by serve. TearDown closes windows that are left, so that
 * cases don't disturb one another. The driver is made on first use, and main ends it before static
 * objects are destroyed.
 */
#include "conformance.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace conformance {

using namespace std::chrono_literals;
using oriel::MainWindowSettings;
using oriel::WebRequest;
using oriel::WebResponse;
using oriel::WindowEvent;
using oriel::WindowSpec;

// The switch has no default, so that a compiler can warn when an ability is added without a name.
// The "?" is reached just for a value outside the enumeration.
const char* ability_name(Ability ability) {
  switch (ability) {
    case Ability::LiveWindows:
      return "live windows";
    case Ability::PagePosts:
      return "a page posts a text";
    case Ability::PageFetches:
      return "a page requests an address";
    case Ability::PageRecords:
      return "a page keeps what ran in it";
    case Ability::Navigation:
      return "a page navigates";
    case Ability::GoBack:
      return "the page goes back in its history";
    case Ability::UnreportedCommits:
      return "the engine reports a commit late or never";
    case Ability::LeavingPosts:
      return "a replaced document posts as it unloads";
    case Ability::CloseRequest:
      return "the user asks to close";
    case Ability::PageCloses:
      return "a page asks to close";
    case Ability::ProcessEnds:
      return "the page's process ends";
    case Ability::EngineEnds:
      return "the engine's main process ends";
    case Ability::Subframes:
      return "a subframe's document posts";
    case Ability::ResizeAndMove:
      return "the window is resized and moved";
    case Ability::Focus:
      return "the window gains and loses the focus";
    case Ability::SystemTheme:
      return "the desktop's theme changes";
    case Ability::FileDrops:
      return "files are dragged onto the window";
    case Ability::ScaleChange:
      return "the window's scale factor changes";
    case Ability::MainLoop:
      return "the main loop runs posted tasks";
  }
  return "?";
}

// Must stay in step with provoke: a case checks the ability named here before provoke uses the
// driver calls that depend on it.
Ability Driver::ability_to_raise(oriel::WindowEventKind kind) {
  using Kind = oriel::WindowEventKind;
  switch (kind) {
    case Kind::Resize:
    case Kind::Move:
      return Ability::ResizeAndMove;
    case Kind::Focus:
    case Kind::Blur:
      return Ability::Focus;
    case Kind::ScaleChange:
      return Ability::ScaleChange;
    case Kind::FileDropHover:
    case Kind::FileDrop:
    case Kind::FileDropCancelled:
      return Ability::FileDrops;
    case Kind::ThemeChanged:
      return Ability::SystemTheme;
  }
  return Ability::LiveWindows;
}

// An event is raised by a change, so several kinds first bring the window into the opposite or a
// known state and pump the loop, letting that first step be reported before the one that counts.
void Driver::provoke(const std::string& label, oriel::WindowEventKind kind) {
  using namespace std::chrono_literals;
  using Kind = oriel::WindowEventKind;
  // Makes a real file for the drag, and just for the kinds that call it. The path is copied
  // character by character because u8string may return a string of char8_t, which doesn't convert
  // to std::string.
  const auto dragged = [] {
    const auto path = std::filesystem::temp_directory_path() / "oriel-conformance-dragged.txt";
    std::ofstream(path) << "x";
    const auto text = path.u8string();
    return std::vector<std::string>{std::string(text.begin(), text.end())};
  };
  switch (kind) {
    case Kind::Resize:
      // Differs from the 640 by 480 that open_window asks for, so that the size really changes.
      resize(label, 720, 540);
      return;
    case Kind::Move: {
      // Placed once first: a bare X server sends no configuration when a window is mapped, and
      // what moves the window later is news.
      resize(label, 700, 500);
      pump_for(500ms);
      const auto now = backend().query_window(label, oriel::WindowQuery::OuterPosition);
      const auto at =
          now.ok() ? std::get<oriel::PhysicalPosition>(*now) : oriel::PhysicalPosition{};
      // The move is relative to where the window is now: from (100, 50) it goes to (137, 73). A
      // fixed target could happen to be the current place and raise nothing. If the query failed,
      // the offset is added to a default position.
      move(label, static_cast<int>(at.x) + 37, static_cast<int>(at.y) + 23);
      return;
    }
    case Kind::Focus:
      // The window may already have the focus, as a new one often does; taking it away first makes
      // gaining it a change.
      unfocus(label);
      pump_for(300ms);
      focus(label);
      return;
    case Kind::Blur:
      focus(label);
      pump_for(300ms);
      unfocus(label);
      return;
    case Kind::ScaleChange:
      change_scale(label, 1.5);
      return;
    case Kind::FileDropHover:
    case Kind::FileDropCancelled:
      // Hovering and cancelling come from the same gesture: the files are dragged over the window
      // and taken away without a drop.
      drag_files(label, dragged(), false);
      return;
    case Kind::FileDrop:
      drag_files(label, dragged(), true);
      return;
    case Kind::ThemeChanged:
      // Whichever theme the desktop had, one of the two steps changes it; then back to it.
      set_system_theme(oriel::Theme::Light);
      pump_for(300ms);
      set_system_theme(oriel::Theme::Dark);
      pump_for(300ms);
      set_system_theme(std::nullopt);
      return;
  }
}

namespace {

// Holds the driver in a function's static, so that driver() can fill it on first use and
// end_driver() can empty it early.
std::unique_ptr<Driver>& the_driver() {
  static std::unique_ptr<Driver> driver;
  return driver;
}

}  // namespace

void end_driver() { the_driver().reset(); }

// References from here dangle after end_driver(), and a call after it would make a second driver.
Driver& driver() {
  auto& driver = the_driver();
  if (!driver) driver = make_driver();
  return *driver;
}

// Matches the whole text and returns copies in order of arrival, so the result stays valid while
// further posts are recorded.
std::vector<Probe::Posted> Probe::posted_text(const std::string& text) const {
  std::vector<Posted> found;
  for (const auto& p : posted)
    if (p.text == text) found.push_back(p);
  return found;
}

std::vector<WindowEvent> Probe::events_of(oriel::WindowEventKind kind) const {
  std::vector<WindowEvent> found;
  for (const auto& e : events)
    if (e.kind == kind) found.push_back(e);
  return found;
}

// The mark goes into a JavaScript string as it is, so it must hold no quotes, backslashes or line
// breaks. The array lives on window, so a new document starts without the marks of the one before.
std::string mark_script(const std::string& mark) {
  return "(window.__conformanceMarks = window.__conformanceMarks || []).push(\"" + mark + "\");";
}

oriel::ShellNames shell_names(const oriel::Platform& platform) {
  // Names of the suite's own rather than the shell's: a backend serves whatever it is handed.
  oriel::ShellNames names;
  const bool https_host = platform.site == oriel::InternalSiteAddress::HttpsHost;
  names.internal_scheme = https_host ? "https" : "conformance";
  names.internal_host = https_host ? "conformance.localhost" : "localhost";
  names.internal_origin = names.internal_scheme + "://" + names.internal_host;
  names.resource_filter = https_host ? "https://conformance.*" : "conformance://*";
  names.message_handler = "conformance";
  names.left_mouse_down = "__CONFORMANCE_MOUSE_DOWN__";
  names.mouse_move = "__CONFORMANCE_MOUSE_MOVE__";
  names.document_guard = "__CONFORMANCE_DOCUMENT__";
  return names;
}

std::optional<WebResponse> serve(const WebRequest& request) {
  const std::string& url = request.url;
  const auto path_start = url.find('/', url.find("://") + 3);
  std::string path = path_start == std::string::npos ? "/" : url.substr(path_start);
  if (const auto query = path.find_first_of("?#"); query != std::string::npos) path.resize(query);
  if (path.rfind("/missing/", 0) == 0) return std::nullopt;
  WebResponse response;
  if (path == "/echo") {
    response.headers = {{"Content-Type", "text/plain"}};
    response.body = request.method + " " + request.body;
    return response;
  }
  response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  response.body =
      "<!doctype html><html><head><title>page</title></head><body>" + path + "</body></html>";
  return response;
}

// The slash is added here, so path comes without one: "start.html", not "/start.html".
std::string Conformance::internal_url(const std::string& path) const {
  return shell_names(driver().backend().platform()).internal_origin + "/" + path;
}

Conformance::Window Conformance::open_window(const std::function<void(MainWindowSettings&)>& adjust,
                                             const std::string& page) {
  // Counts over the whole run, not per case, because a window that can't be closed outlives its
  // case and its label must not be used again.
  static int made = 0;
  ++made;
  auto settings = std::make_unique<MainWindowSettings>();
  settings->label = "w" + std::to_string(made);
  settings->title = "Conformance " + std::to_string(made);
  settings->width = 640;
  settings->height = 480;
  if (adjust) adjust(*settings);

  Window window;
  // Read after adjust has run, so that a label, title or closable flag changed by the case is the
  // one recorded.
  window.label = settings->label;
  window.title = settings->title;
  window.start_url = internal_url(page);
  window.closable = settings->closable;
  window.probe = std::make_shared<Probe>();

  WindowSpec spec;
  spec.settings = settings.get();
  spec.start_url = window.start_url;
  spec.names = shell_names(driver().backend().platform());
  // Callbacks share ownership of the Probe, so one that comes after the case has ended still
  // writes to a live object.
  auto probe = window.probe;
  spec.on_message = [probe](const std::string& source, const std::string& text,
                            oriel::FrameToken frame) {
    probe->posted.push_back({source, text, frame});
  };
  spec.on_document_ended = [probe](oriel::FrameToken document) {
    probe->ended_documents.push_back(document);
  };
  spec.on_documents_gone = [probe] { ++probe->documents_gone; };
  spec.on_frame_gone = [probe](oriel::FrameToken frame) { probe->frames_gone.push_back(frame); };
  spec.on_resource = [probe](const WebRequest& request) {
    probe->requests.push_back(request);
    return serve(request);
  };
  spec.on_event = [probe](const WindowEvent& event) { probe->events.push_back(event); };
  spec.on_close_requested = [probe] {
    ++probe->close_requests;
    return probe->allow_close;
  };
  spec.on_destroyed = [probe] { probe->destroyed = true; };

  driver().prepare(spec);
  // A backend may keep reading the settings for as long as it lives.
  static std::vector<std::unique_ptr<MainWindowSettings>> kept;
  // Moving the unique_ptr leaves the settings where they are, so the raw pointer in spec stays
  // valid, also when the vector grows.
  kept.push_back(std::move(settings));
  const auto created = driver().backend().create_window(std::move(spec));
  EXPECT_TRUE(created.ok()) << "create_window on " << driver().platform() << ": "
                            << (created.ok() ? "" : created.error().message);
  // A refused window is not added to windows_, so TearDown won't wait for it to close. The case
  // runs on, and its Probe is still there to read.
  if (!created.ok()) return window;
  windows_.push_back(window);
  if (!driver().cannot(Ability::LiveWindows)) {
    EXPECT_TRUE(driver().wait_for_page(window.label, window.start_url))
        << "the first page of window " << window.label << " did not load on "
        << driver().platform();
  }
  return window;
}

// A timeout marks the case as failed but doesn't stop it; a caller that can't go on must check the
// result.
bool Conformance::eventually(const std::function<bool()>& done, const std::string& what,
                             std::chrono::milliseconds limit) {
  const bool held = driver().pump_until(done, limit);
  EXPECT_TRUE(held) << what << " (" << driver().platform() << ", waited " << limit.count()
                    << " ms)";
  return held;
}

oriel::Result<oriel::WindowAnswer> Conformance::query(const std::string& label,
                                                      oriel::WindowQuery query) {
  return driver().backend().query_window(label, query);
}

void Conformance::TearDown() {
  // Windows that are still there are closed as the user would close them, so that the next case
  // starts on an empty desktop; a window without its close command stays to the end of the run.
  if (driver().cannot(Ability::LiveWindows) || driver().cannot(Ability::CloseRequest)) return;
  for (const auto& window : windows_) {
    if (window.probe->destroyed || !window.closable) continue;
    // The case may have left a veto in place, which would keep the window open until the limit. A
    // window that still doesn't close is reported on stderr and doesn't fail the case.
    window.probe->allow_close = true;
    driver().request_close(window.label);
    if (!driver().pump_until([&] { return window.probe->destroyed; }, 20s))
      std::fprintf(stderr, "conformance: window %s did not close\n", window.label.c_str());
  }
  driver().pump_for(50ms);
}

}  // namespace conformance

// The suite's entry: output unbuffered, so that a run that is stopped still shows how far it
// came; the driver (and its backend) ends before the program does.
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ::testing::InitGoogleTest(&argc, argv);
  const int code = RUN_ALL_TESTS();
  // The settings kept by open_window are static and were created after the driver's holder, so at
  // exit they would be destroyed before it. Ending the driver here lets the backend go while the
  // settings it may read still exist.
  conformance::end_driver();
  return code;
}
