// What a window's settings mean for the native window, as both backends apply it.
#include "oriel/port/window_plan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using oriel::LogicalPosition;
using oriel::LogicalSize;
using oriel::MainWindowSettings;
using oriel::WindowPlacement;
using oriel::WindowPlan;

struct Case {
  std::string name;
  std::function<void(MainWindowSettings&)> set;
  std::function<void(WindowPlan&)> expect;  // changes from the default window's plan
};

TEST(WindowPlan, FromTheSettings) {
  const std::vector<Case> cases = {
      {"defaults", [](MainWindowSettings&) {}, [](WindowPlan&) {}},
      // Limits apply only as pairs; the restored size keeps within them.
      {"half a minimum is no limit", [](MainWindowSettings& s) { s.min_width = 900; },
       [](WindowPlan&) {}},
      {"half a maximum is no limit", [](MainWindowSettings& s) { s.max_height = 100; },
       [](WindowPlan&) {}},
      {"minimum pair grows the size",
       [](MainWindowSettings& s) {
         s.min_width = 900;
         s.min_height = 500;
       },
       [](WindowPlan& p) {
         p.min_size = LogicalSize{900, 500};
         p.size = LogicalSize{900, 600};
       }},
      {"maximum pair shrinks the size",
       [](MainWindowSettings& s) {
         s.max_width = 1000;
         s.max_height = 400.5;
       },
       [](WindowPlan& p) {
         p.max_size = LogicalSize{1000, 400.5};
         p.size = LogicalSize{800, 400.5};
       }},
      {"a maximum below the minimum wins",
       [](MainWindowSettings& s) {
         s.min_width = s.min_height = 700;
         s.max_width = s.max_height = 650;
       },
       [](WindowPlan& p) {
         p.min_size = LogicalSize{700, 700};
         p.max_size = LogicalSize{650, 650};
         p.size = LogicalSize{650, 650};
       }},
      // Placement: full screen, else a position (which opens restored), else maximized.
      {"maximized", [](MainWindowSettings& s) { s.start_maximized = true; },
       [](WindowPlan& p) { p.placement = WindowPlacement::Maximized; }},
      {"a position opens restored even when maximized is asked for",
       [](MainWindowSettings& s) {
         s.start_maximized = true;
         s.position_x = -20;
         s.position_y = 40;
       },
       [](WindowPlan& p) {
         p.position = LogicalPosition{-20, 40};
       }},
      {"half a position is none",
       [](MainWindowSettings& s) {
         s.start_maximized = true;
         s.position_y = 40;
       },
       [](WindowPlan& p) { p.placement = WindowPlacement::Maximized; }},
      {"centred after the position",
       [](MainWindowSettings& s) {
         s.position_x = s.position_y = 10;
         s.center_on_screen = true;
       },
       [](WindowPlan& p) {
         p.position = LogicalPosition{10, 10};
         p.centered = true;
       }},
      {"full screen takes no position, centring or maximizing",
       [](MainWindowSettings& s) {
         s.start_fullscreen = true;
         s.start_maximized = true;
         s.position_x = s.position_y = 10;
         s.center_on_screen = true;
       },
       [](WindowPlan& p) { p.placement = WindowPlacement::Fullscreen; }},
      // Window functions: maximizing needs resizing.
      {"not resizable: not maximizable either", [](MainWindowSettings& s) { s.resizable = false; },
       [](WindowPlan& p) {
         p.resizable = false;
         p.maximizable = false;
       }},
      {"not maximizable", [](MainWindowSettings& s) { s.maximizable = false; },
       [](WindowPlan& p) { p.maximizable = false; }},
      {"neither minimizable nor closable",
       [](MainWindowSettings& s) {
         s.minimizable = false;
         s.closable = false;
       },
       [](WindowPlan& p) {
         p.minimizable = false;
         p.closable = false;
       }},
  };
  for (const auto& c : cases) {
    MainWindowSettings settings;
    c.set(settings);
    WindowPlan expected;
    expected.size = LogicalSize{800, 600};
    c.expect(expected);
    const WindowPlan plan = oriel::plan_window(settings);
    EXPECT_EQ(plan, expected) << c.name;
  }
}

}  // namespace
