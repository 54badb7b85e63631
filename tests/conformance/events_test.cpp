// Window events: every kind that backends raise is raised when the window is put through it, and
// what happens to the window from outside reaches the shell with the window's own new values, as
// the queries give them.
#include "conformance.hpp"
#include "oriel/port/protocol_rows.hpp"

namespace oriel::protocol {
// An event kind's row as GoogleTest names the case's parameter: by the kind's name.
void PrintTo(const WindowEventKindRow& row, std::ostream* out) { *out << row.name; }
}  // namespace oriel::protocol

namespace conformance {
namespace {

using namespace std::chrono_literals;
using oriel::PhysicalPosition;
using oriel::PhysicalSize;
using oriel::WindowEventKind;
using oriel::WindowQuery;

class Events : public Conformance {};

// One case per event kind of the protocol's table: the driver puts the window through what raises
// it, and the backend reports it with a payload of the kind's type. A kind that a platform cannot
// be put through is a skip that names the kind, the platform and the reason.
class EveryEvent : public Conformance,
                   public ::testing::WithParamInterface<oriel::protocol::WindowEventKindRow> {};

TEST_P(EveryEvent, IsRaisedWhenTheWindowIsPutThroughIt) {
  const auto& row = GetParam();
  REQUIRE_ABILITY(Driver::ability_to_raise(row.kind));
  const auto window = open_window();
  driver().pump_for(300ms);
  window.probe->events.clear();
  driver().provoke(window.label, row.kind);
  if (!eventually([&] { return !window.probe->events_of(row.kind).empty(); },
                  "a " + std::string(row.name) + " event"))
    return;
  for (const auto& event : window.probe->events_of(row.kind))
    EXPECT_EQ(event.payload.index(), row.payload) << row.name << ": the payload's type";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EveryEvent, ::testing::ValuesIn(oriel::protocol::kWindowEventKindRows),
    [](const ::testing::TestParamInfo<oriel::protocol::WindowEventKindRow>& info) {
      return std::string(info.param.name);
    });

TEST_F(Events, ResizeReportsTheNewClientSize) {
  REQUIRE_ABILITY(Ability::ResizeAndMove);
  const auto window = open_window();
  window.probe->events.clear();
  driver().resize(window.label, 720, 540);
  eventually(
      [&] {
        const auto inner = query(window.label, WindowQuery::InnerSize);
        const auto resized = window.probe->events_of(WindowEventKind::Resize);
        return inner.ok() && !resized.empty() &&
               std::get<PhysicalSize>(resized.back().payload) == std::get<PhysicalSize>(*inner) &&
               std::get<PhysicalSize>(*inner) != PhysicalSize{640, 480};
      },
      "a Resize event carried the window's new client size");
}

TEST_F(Events, MoveReportsThePosition) {
  REQUIRE_ABILITY(Ability::ResizeAndMove);
  const auto window = open_window();
  // The window manager has placed the window once (a bare X server sends no configuration when
  // a window is mapped, so it is sized here first): what moves it later is news.
  driver().resize(window.label, 700, 500);
  eventually([&] { return !window.probe->events_of(WindowEventKind::Resize).empty(); },
             "the window's first size was reported");
  const auto before = query(window.label, WindowQuery::OuterPosition);
  ASSERT_TRUE(before.ok());
  const auto start = std::get<PhysicalPosition>(*before);
  window.probe->events.clear();
  driver().move(window.label, static_cast<int>(start.x) + 37, static_cast<int>(start.y) + 23);
  const auto moved_to = [&] {
    const auto moved = window.probe->events_of(WindowEventKind::Move);
    return moved.empty() ? std::optional<PhysicalPosition>()
                         : std::get<PhysicalPosition>(moved.back().payload);
  };
  const auto settled = [&] {
    const auto outer = query(window.label, WindowQuery::OuterPosition);
    return outer.ok() && moved_to() && *moved_to() == std::get<PhysicalPosition>(*outer) &&
           *moved_to() != start;
  };
  if (!driver().pump_until(settled, std::chrono::seconds(20))) {
    const auto outer = query(window.label, WindowQuery::OuterPosition);
    ADD_FAILURE() << "a Move event carried the window's new outer position on "
                  << driver().platform() << ": from " << start.x << "," << start.y
                  << ", last event "
                  << (moved_to()
                          ? std::to_string(moved_to()->x) + "," + std::to_string(moved_to()->y)
                          : std::string("none"))
                  << ", queried "
                  << (outer.ok() ? std::to_string(std::get<PhysicalPosition>(*outer).x) + "," +
                                       std::to_string(std::get<PhysicalPosition>(*outer).y)
                                 : outer.error().message);
  }
}

TEST_F(Events, FocusAndBlurFollowTheActiveWindow) {
  REQUIRE_ABILITY(Ability::Focus);
  const auto window = open_window();
  const auto last_of_focus = [&]() -> std::optional<WindowEventKind> {
    std::optional<WindowEventKind> last;
    for (const auto& e : window.probe->events)
      if (e.kind == WindowEventKind::Focus || e.kind == WindowEventKind::Blur) last = e.kind;
    return last;
  };
  const auto focused = [&] {
    const auto answer = query(window.label, WindowQuery::IsFocused);
    return answer.ok() && std::get<bool>(*answer);
  };

  const auto story = [&] {
    std::string told;
    for (const auto& e : window.probe->events) {
      if (e.kind == WindowEventKind::Focus) told += " focus";
      if (e.kind == WindowEventKind::Blur) told += " blur";
    }
    return told + (focused() ? "; IsFocused true" : "; IsFocused false");
  };
  // Whatever the window started with, it is without the focus first.
  driver().unfocus(window.label);
  eventually([&] { return !focused(); }, "the focus went elsewhere");
  driver().pump_for(200ms);

  driver().focus(window.label);
  if (!driver().pump_until([&] { return last_of_focus() == WindowEventKind::Focus && focused(); },
                           20s))
    ADD_FAILURE() << "a Focus event, and IsFocused answers true:" << story();
  driver().unfocus(window.label);
  if (!driver().pump_until([&] { return last_of_focus() == WindowEventKind::Blur && !focused(); },
                           20s))
    ADD_FAILURE() << "a Blur event, and IsFocused answers false:" << story();

  // Each change is told once.
  std::optional<WindowEventKind> previous;
  for (const auto& e : window.probe->events) {
    if (e.kind != WindowEventKind::Focus && e.kind != WindowEventKind::Blur) continue;
    EXPECT_NE(previous, e.kind) << "the same focus change reported twice in a row";
    previous = e.kind;
  }
}

TEST_F(Events, ThemeChangeIsReportedAndQueried) {
  REQUIRE_ABILITY(Ability::SystemTheme);
  driver().set_system_theme(oriel::Theme::Light);
  const auto window = open_window();
  const auto theme_now = [&] {
    const auto answer = query(window.label, WindowQuery::Theme);
    return answer.ok() ? std::optional<oriel::Theme>(std::get<oriel::Theme>(*answer))
                       : std::nullopt;
  };
  const auto last_told = [&]() -> std::optional<oriel::Theme> {
    const auto told = window.probe->events_of(WindowEventKind::ThemeChanged);
    if (told.empty()) return std::nullopt;
    return std::get<oriel::Theme>(told.back().payload);
  };
  EXPECT_EQ(theme_now(), oriel::Theme::Light);

  driver().set_system_theme(oriel::Theme::Dark);
  eventually([&] { return last_told() == oriel::Theme::Dark && theme_now() == oriel::Theme::Dark; },
             "a ThemeChanged event to dark, and the Theme query agrees");
  driver().set_system_theme(oriel::Theme::Light);
  eventually(
      [&] { return last_told() == oriel::Theme::Light && theme_now() == oriel::Theme::Light; },
      "a ThemeChanged event back to light, and the Theme query agrees");
  EXPECT_EQ(window.probe->events_of(WindowEventKind::ThemeChanged).size(), 2u)
      << "each change is told once";
  driver().set_system_theme(std::nullopt);
}

}  // namespace
}  // namespace conformance
