// Window events: what happens to the window from outside reaches the shell with the window's own
// new values, as the queries give them.
#include "conformance.hpp"

namespace conformance {
namespace {

using oriel::PhysicalPosition;
using oriel::PhysicalSize;
using oriel::WindowEventKind;
using oriel::WindowQuery;

class Events : public Conformance {};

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

}  // namespace
}  // namespace conformance
