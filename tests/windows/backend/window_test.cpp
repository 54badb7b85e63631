// Window queries and window events on plain windows of the backend's kind, without a web view.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "window_events.hpp"
#include "window_queries.hpp"

namespace {

using oriel::Monitor;
using oriel::PhysicalPosition;
using oriel::PhysicalSize;
using oriel::ScaleChange;
using oriel::Theme;
using oriel::WindowAnswer;
using oriel::WindowEvent;
using oriel::WindowEventKind;
using oriel::WindowEventPayload;
using oriel::WindowQuery;
using oriel::win32::answer_window_query;
using oriel::win32::WindowEventSource;

// Puts real windows of one test class into known states and compares what answer_window_query and
// WindowEventSource say with what Win32 says. Query tests make a window, change it by Win32 calls
// and ask through query. Event tests use Watched, which stores its event source in the window's
// user data; this procedure hands messages to that source and falls back to DefWindowProcW when it
// returns no result or none is stored. Events gather in Watched until take empties them, so a test
// takes after each step. The theme tests also share one registry value of the current user.
LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (auto* events =
          reinterpret_cast<WindowEventSource*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    if (auto handled = events->on_message(window, message, wparam, lparam)) return *handled;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The class is registered on the first call and kept for the process, because a second
// registration under the same name would fail. The styles used here lack WS_VISIBLE, so the window
// starts hidden, and the caller has to destroy it.
HWND make_window(DWORD style, const wchar_t* title = L"Oriel test") {
  static const ATOM registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OrielTestWindow";
    return RegisterClassExW(&window_class);
  }();
  EXPECT_NE(registered, 0);
  return CreateWindowExW(0, L"OrielTestWindow", title, style, 100, 80, 640, 480, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// A failed answer is recorded as a test failure and replaced by a string, so that a comparison can
// still go on; std::get for another type throws on it instead. The theme is the one the window has
// of its own, nullopt if it has none.
WindowAnswer query(HWND window, WindowQuery query,
                   std::optional<oriel::Theme> theme = std::nullopt) {
  auto answer = answer_window_query(window, query, theme);
  EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error().message);
  return answer.ok() ? *answer : WindowAnswer(std::string("no answer"));
}

// The theme that apps use, as the system keeps it for the user; absent means light.
void set_apps_theme(std::optional<bool> light) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  // Removing the value differs from writing 1: it lets a test check the default that holds when
  // nothing is stored.
  if (!light) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme");
    return;
  }
  const DWORD value = *light ? 1 : 0;
  RegSetKeyValueW(HKEY_CURRENT_USER, key, L"AppsUseLightTheme", REG_DWORD, &value, sizeof value);
}

TEST(WindowQueries, GeometryInPhysicalPixels) {
  HWND window = make_window(WS_OVERLAPPEDWINDOW);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  // Placed after showing, so that the expected outer numbers are exactly these and do not depend
  // on where the system first put the window.
  SetWindowPos(window, nullptr, 120, 90, 700, 500, SWP_NOZORDER);
  RECT outer{}, client{};
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  // The client area's own corner is always (0, 0); mapped to the screen it gives the inner
  // position. For the same reason the right and bottom of the client rectangle are its width and
  // height.
  POINT origin{0, 0};
  ClientToScreen(window, &origin);

  EXPECT_EQ(query(window, WindowQuery::OuterPosition), WindowAnswer(PhysicalPosition{120, 90}));
  EXPECT_EQ(query(window, WindowQuery::OuterSize), WindowAnswer(PhysicalSize{700, 500}));
  EXPECT_EQ(query(window, WindowQuery::InnerPosition),
            WindowAnswer(PhysicalPosition{origin.x, origin.y}));
  EXPECT_EQ(query(window, WindowQuery::InnerSize),
            WindowAnswer(PhysicalSize{client.right, client.bottom}));
  // The frame takes room: the client area lies inside the window, not at its corner.
  EXPECT_GT(origin.y, 90);
  EXPECT_LT(client.bottom, 500);
  EXPECT_GT(std::get<double>(query(window, WindowQuery::ScaleFactor)), 0.0);
  EXPECT_EQ(query(window, WindowQuery::IsFullscreen), WindowAnswer(false));
  DestroyWindow(window);
}

TEST(WindowQueries, StylesStateAndTitle) {
  struct Case {
    DWORD style;
    bool decorated, resizable, maximizable, minimizable;
  };
  // WS_OVERLAPPEDWINDOW brings the caption, the sizing frame and both boxes. The second case drops
  // the frame and the maximise box but keeps the minimise box, so the answers must come from
  // separate style bits. The popup has none of them, though it keeps its system menu.
  for (const auto& c : std::vector<Case>{
           {WS_OVERLAPPEDWINDOW, true, true, true, true},
           {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, true, false, false, true},
           {WS_POPUP | WS_SYSMENU, false, false, false, false},
       }) {
    // Accented and Japanese letters show whether the title survives the conversion from the
    // system's wide characters.
    HWND window = make_window(c.style, L"Lumivar \u00e9t\u00e9 \u65e5\u672c");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(query(window, WindowQuery::IsDecorated), WindowAnswer(c.decorated)) << c.style;
    EXPECT_EQ(query(window, WindowQuery::IsResizable), WindowAnswer(c.resizable)) << c.style;
    EXPECT_EQ(query(window, WindowQuery::IsMaximizable), WindowAnswer(c.maximizable)) << c.style;
    EXPECT_EQ(query(window, WindowQuery::IsMinimizable), WindowAnswer(c.minimizable)) << c.style;
    EXPECT_EQ(query(window, WindowQuery::Title),
              WindowAnswer(std::string("Lumivar \u00e9t\u00e9 \u65e5\u672c")));
    DestroyWindow(window);
  }

  HWND window = make_window(WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(query(window, WindowQuery::IsVisible), WindowAnswer(false));
  EXPECT_EQ(query(window, WindowQuery::IsClosable), WindowAnswer(true));
  // Closing has no style bit of its own; a greyed Close entry in the system menu is what turns the
  // answer to false.
  EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  EXPECT_EQ(query(window, WindowQuery::IsClosable), WindowAnswer(false));
  ShowWindow(window, SW_SHOWMAXIMIZED);
  EXPECT_EQ(query(window, WindowQuery::IsVisible), WindowAnswer(true));
  EXPECT_EQ(query(window, WindowQuery::IsMaximized), WindowAnswer(true));
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_EQ(query(window, WindowQuery::IsMinimized), WindowAnswer(true));
  DestroyWindow(window);

  // A window that has gone answers with an error, not with made-up values.
  EXPECT_FALSE(answer_window_query(window, WindowQuery::Title, std::nullopt).ok());
}

TEST(WindowQueries, BorderlessOnTheWholeMonitorIsFullscreen) {
  HWND window = make_window(WS_POPUP);
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the size is filled in first.
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  // The whole monitor, not the work area, which leaves out the taskbar.
  const RECT& r = monitor.rcMonitor;
  SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
  ShowWindow(window, SW_SHOW);
  EXPECT_EQ(query(window, WindowQuery::IsFullscreen), WindowAnswer(true));
  // Half the width at full height: on a screen of 1280 × 1024 that is 640 × 1024. The style is
  // unchanged, so being borderless is not enough to count as fullscreen.
  SetWindowPos(window, nullptr, r.left, r.top, (r.right - r.left) / 2, r.bottom - r.top,
               SWP_NOZORDER);
  EXPECT_EQ(query(window, WindowQuery::IsFullscreen), WindowAnswer(false));
  DestroyWindow(window);
}

TEST(WindowQueries, Monitors) {
  HWND window = make_window(WS_OVERLAPPEDWINDOW);
  const auto all = std::get<std::vector<Monitor>>(query(window, WindowQuery::AvailableMonitors));
  ASSERT_FALSE(all.empty());
  for (const auto& monitor : all) {
    // A monitor may have no name, but an empty string must not stand for that.
    EXPECT_TRUE(!monitor.name || !monitor.name->empty());
    EXPECT_GT(monitor.size.width, 0);
    EXPECT_GT(monitor.size.height, 0);
    EXPECT_GT(monitor.scale_factor, 0.0);
  }
  // The display that the tests run on: one screen of 1280 × 1024.
  const auto primary = std::get<std::optional<Monitor>>(query(window, WindowQuery::PrimaryMonitor));
  ASSERT_TRUE(primary);
  // The primary monitor's corner is the origin of the screen coordinates, so the position is
  // fixed; the size depends on the machine's display.
  EXPECT_EQ(primary->position, (PhysicalPosition{0, 0}));
  EXPECT_EQ(primary->size, (PhysicalSize{1280, 1024}));
  const auto current = std::get<std::optional<Monitor>>(query(window, WindowQuery::CurrentMonitor));
  ASSERT_TRUE(current);
  // Found by comparing whole values, so the current monitor must be described exactly as it is in
  // the list.
  EXPECT_NE(std::find(all.begin(), all.end(), *current), all.end());
  DestroyWindow(window);
}

TEST(WindowQueries, ThemeIsTheWindowsOwnOrTheSystems) {
  HWND window = make_window(WS_OVERLAPPEDWINDOW);
  // In both halves the window's own theme is the opposite of the system's, so an answer taken from
  // the wrong one would show. The absent value must read as light.
  set_apps_theme(false);
  EXPECT_EQ(query(window, WindowQuery::Theme), WindowAnswer(Theme::Dark));
  EXPECT_EQ(query(window, WindowQuery::Theme, Theme::Light), WindowAnswer(Theme::Light));
  set_apps_theme(std::nullopt);
  EXPECT_EQ(query(window, WindowQuery::Theme), WindowAnswer(Theme::Light));
  EXPECT_EQ(query(window, WindowQuery::Theme, Theme::Dark), WindowAnswer(Theme::Dark));
  DestroyWindow(window);
}

// A window whose events are recorded.
struct Watched {
  // The window is shown and placed before start, and its user data is set last, so messages from
  // its making do not reach the source and the recording begins from a settled state. The callback
  // holds this object's address and the window holds that of events, so a Watched must stay where
  // it was built.
  explicit Watched(DWORD style = WS_OVERLAPPEDWINDOW,
                   std::optional<oriel::Theme> theme = std::nullopt)
      : events([this](const WindowEvent& event) { seen.push_back(event); }, theme) {
    window = make_window(style);
    ShowWindow(window, SW_SHOWNORMAL);
    SetWindowPos(window, nullptr, 100, 80, 640, 480, SWP_NOZORDER);
    events.start(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&events));
  }
  ~Watched() {
    // Cleared first, because DestroyWindow sends messages to the procedure before it returns, and
    // these should not be recorded during teardown.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  // The events since the last call.
  std::vector<WindowEvent> take() { return std::exchange(seen, {}); }
  PhysicalSize client_size() const {
    RECT r{};
    GetClientRect(window, &r);
    return PhysicalSize{r.right, r.bottom};
  }

  // Declared before events, so the list exists before the source that writes to it and outlives
  // it.
  std::vector<WindowEvent> seen;
  WindowEventSource events;
  HWND window = nullptr;
};

// Drops the payloads, so that the number, kind and order of events can be checked in one
// comparison.
std::vector<WindowEventKind> kinds(const std::vector<WindowEvent>& events) {
  std::vector<WindowEventKind> out;
  for (const auto& e : events) out.push_back(e.kind);
  return out;
}

TEST(WindowEvents, ResizeAndMoveOncePerChange) {
  Watched w;
  EXPECT_TRUE(w.take().empty());  // the starting state is no change

  // SetWindowPos calls the window's procedure before it returns, so the events can be taken at
  // once, without a message loop. With SWP_NOMOVE the zeros for the position are ignored.
  SetWindowPos(w.window, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
  auto events = w.take();
  ASSERT_EQ(kinds(events), std::vector{WindowEventKind::Resize});
  EXPECT_EQ(events[0].payload, WindowEventPayload(w.client_size()));

  // SWP_FRAMECHANGED makes the system work out the frame again although the size is the same;
  // without a real change no event may follow.
  SetWindowPos(w.window, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  EXPECT_TRUE(w.take().empty());

  // A negative x is valid, as on a monitor left of the primary one. It must not come out as a
  // large positive number.
  SetWindowPos(w.window, nullptr, -30, 250, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  events = w.take();
  ASSERT_EQ(kinds(events), std::vector{WindowEventKind::Move});
  EXPECT_EQ(events[0].payload,
            WindowEventPayload(PhysicalPosition{-30, 250}));  // the window's own corner, signed

  // Minimising parks the window and empties its client area: nothing a page should hear of.
  ShowWindow(w.window, SW_MINIMIZE);
  EXPECT_TRUE(w.take().empty());
  // Restoring brings back the size and place last reported, so the source must compare with those
  // and not with the minimised state.
  ShowWindow(w.window, SW_RESTORE);
  EXPECT_TRUE(w.take().empty());  // back where it was, as big as it was
}

TEST(WindowEvents, FocusAndBlurFollowActivation) {
  Watched w;
  // Sent directly, so the outcome does not hang on whether the system lets the test take the
  // foreground. Activation by click after plain activation is no second Focus, and the repeated
  // WA_INACTIVE is no second Blur.
  SendMessageW(w.window, WM_ACTIVATE, WA_INACTIVE, 0);
  SendMessageW(w.window, WM_ACTIVATE, WA_ACTIVE, 0);
  SendMessageW(w.window, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  SendMessageW(w.window, WM_ACTIVATE, WA_INACTIVE, 0);
  SendMessageW(w.window, WM_ACTIVATE, WA_INACTIVE, 0);
  auto events = w.take();
  std::vector expected{WindowEventKind::Focus, WindowEventKind::Blur};
  // The first message tells something new only if the window started active.
  if (!events.empty() && events.front().kind == WindowEventKind::Blur)
    expected.insert(expected.begin(), WindowEventKind::Blur);
  EXPECT_EQ(kinds(events), expected);
  for (const auto& e : events) EXPECT_TRUE(std::holds_alternative<std::monostate>(e.payload));
}

TEST(WindowEvents, ScaleChangeTakesTheSuggestedRectangle) {
  Watched w;
  // 960 × 720 is 640 × 480 taken 1.5 times, matching 144 dots per inch against the base of 96.
  RECT suggested{200, 150, 200 + 960, 150 + 720};
  SendMessageW(w.window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(w.window, &now);
  // The window takes the rectangle while the message is handled, so it is already in place when
  // SendMessageW returns.
  EXPECT_TRUE(EqualRect(&now, &suggested));
  auto events = w.take();
  auto seen = kinds(events);
  ASSERT_EQ(seen.size(), 3u);
  // The sort settles the first two by their order in the enum, where Resize comes before Move. The
  // scale change is left out of it, as it must come last.
  std::sort(seen.begin(),
            seen.begin() + 2);  // moved and resized in one step, in the system's order
  ASSERT_EQ(seen, (std::vector{WindowEventKind::Resize, WindowEventKind::Move,
                               WindowEventKind::ScaleChange}));
  // The scale is 144 / 96 = 1.5, and the size is the client area after the resize, not the
  // suggested outer size.
  EXPECT_EQ(events[2].payload, WindowEventPayload(ScaleChange{1.5, w.client_size()}));

  // The same scale again, at the same place: nothing new.
  SendMessageW(w.window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_TRUE(w.take().empty());
}

TEST(WindowEvents, ThemeChangesAnnouncedByTheSystem) {
  // Set before the window is made, so that it starts out light and the later switch to dark is a
  // change.
  set_apps_theme(true);
  {
    Watched w;
    const auto announce = [&](const wchar_t* area) {
      SendMessageW(w.window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area));
    };
    // Writing the registry sends the window nothing; the source learns of the new value when a
    // message announces it.
    set_apps_theme(false);
    announce(L"Environment");  // another setting: the theme is not looked at
    EXPECT_TRUE(w.take().empty());
    announce(L"ImmersiveColorSet");
    auto events = w.take();
    ASSERT_EQ(kinds(events), std::vector{WindowEventKind::ThemeChanged});
    EXPECT_EQ(events[0].payload, WindowEventPayload(Theme::Dark));
    // Announced again with the value unchanged: the theme is compared with the last one reported,
    // so a repeat is silent.
    announce(L"ImmersiveColorSet");
    EXPECT_TRUE(w.take().empty());
    set_apps_theme(true);
    announce(L"ImmersiveColorSet");
    events = w.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, WindowEventPayload(Theme::Light));
    // The area is a null pointer here, so it has to be checked before it is read as text.
    SendMessageW(w.window, WM_SETTINGCHANGE, 0, 0);  // no area named at all
    EXPECT_TRUE(w.take().empty());
  }
  {
    // A window with a theme of its own keeps it whatever the system does.
    Watched w(WS_OVERLAPPEDWINDOW, oriel::Theme::Light);
    // The value was light until now, so a window without its own theme would report a change here.
    set_apps_theme(false);
    SendMessageW(w.window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    EXPECT_TRUE(w.take().empty());
  }
  // Leaves the value absent, which reads as light, for whatever test runs next.
  set_apps_theme(std::nullopt);
}

}  // namespace
