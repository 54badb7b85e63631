// Window events pass once per change, on every backend.
#include "oriel/port/window_event_filter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using oriel::PhysicalPosition;
using oriel::PhysicalSize;
using oriel::ScaleChange;
using oriel::Theme;
using oriel::WindowEvent;
using oriel::WindowEventFilter;
using Kind = oriel::WindowEventKind;

struct Step {
  enum Action { Start, Report } action;
  WindowEvent event;
  bool passes;  // for Report: whether it is passed on
};

struct Case {
  std::string name;
  std::vector<Step> steps;
};

TEST(WindowEventFilter, PassesEachChangeOnce) {
  const WindowEvent focus{Kind::Focus, {}};
  const WindowEvent blur{Kind::Blur, {}};
  const auto resize = [](int w, int h) { return WindowEvent{Kind::Resize, PhysicalSize{w, h}}; };
  const auto move = [](int x, int y) { return WindowEvent{Kind::Move, PhysicalPosition{x, y}}; };
  const auto scale = [](double s, int w) {
    return WindowEvent{Kind::ScaleChange, ScaleChange{s, PhysicalSize{w, w}}};
  };
  const WindowEvent dark{Kind::ThemeChanged, Theme::Dark};
  const WindowEvent light{Kind::ThemeChanged, Theme::Light};
  const WindowEvent drop{Kind::FileDrop, oriel::FilePaths{"/a"}};
  const WindowEvent hover{Kind::FileDropHover, oriel::FilePaths{"/a"}};
  const WindowEvent cancelled{Kind::FileDropCancelled, {}};

  const std::vector<Case> cases = {
      {"a first state passes, its repeats do not",
       {{Step::Report, resize(800, 600), true},
        {Step::Report, resize(800, 600), false},
        {Step::Report, resize(801, 600), true},
        {Step::Report, resize(800, 600), true}}},
      {"the starting state is not reported, nor its repeat",
       {{Step::Start, move(10, 20), false},
        {Step::Report, move(10, 20), false},
        {Step::Report, move(-10, 20), true}}},
      {"focus and blur are one state",
       {{Step::Start, blur, false},
        {Step::Report, blur, false},
        {Step::Report, focus, true},
        {Step::Report, focus, false},
        {Step::Report, blur, true}}},
      {"a scale change counts by its scale, not its size",
       {{Step::Start, scale(1.0, 0), false},
        {Step::Report, scale(1.0, 800), false},
        {Step::Report, scale(1.5, 1200), true},
        {Step::Report, scale(1.5, 900), false},
        {Step::Report, scale(1.0, 800), true}}},
      {"theme",
       {{Step::Start, light, false},
        {Step::Report, light, false},
        {Step::Report, dark, true},
        {Step::Report, dark, false}}},
      {"kinds keep states of their own",
       {{Step::Report, resize(5, 5), true},
        {Step::Report, move(5, 5), true},
        {Step::Report, resize(5, 5), false},
        {Step::Report, move(5, 5), false}}},
      {"file drops are no states: every one passes",
       {{Step::Report, hover, true},
        {Step::Report, hover, true},
        {Step::Report, cancelled, true},
        {Step::Report, cancelled, true},
        {Step::Report, drop, true},
        {Step::Report, drop, true}}},
  };
  for (const auto& c : cases) {
    std::vector<WindowEvent> passed;
    WindowEventFilter filter([&](const WindowEvent& event) { passed.push_back(event); });
    std::vector<WindowEvent> expected;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.action == Step::Start) {
        filter.start_from(step.event);
        continue;
      }
      EXPECT_EQ(filter.changes(step.event), step.passes) << c.name << ", step " << i;
      EXPECT_EQ(filter.report(step.event), step.passes) << c.name << ", step " << i;
      if (step.passes) expected.push_back(step.event);
    }
    ASSERT_EQ(passed.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < passed.size(); ++i) {
      EXPECT_EQ(passed[i].kind, expected[i].kind) << c.name << ", event " << i;
      EXPECT_EQ(passed[i].payload, expected[i].payload) << c.name << ", event " << i;
    }
  }
}

TEST(WindowEventFilter, KnowsAKindOnceItsStateIsSeen) {
  WindowEventFilter filter(nullptr);
  EXPECT_FALSE(filter.knows(Kind::Move));
  filter.start_from(WindowEvent{Kind::Move, PhysicalPosition{1, 2}});
  EXPECT_TRUE(filter.knows(Kind::Move));
  EXPECT_FALSE(filter.knows(Kind::Resize));
  EXPECT_TRUE(filter.report(WindowEvent{Kind::Resize, PhysicalSize{1, 2}}));  // no listener: fine
  EXPECT_TRUE(filter.knows(Kind::Resize));
  EXPECT_FALSE(filter.knows(Kind::Blur));
  filter.start_from(WindowEvent{Kind::Focus, {}});
  EXPECT_TRUE(filter.knows(Kind::Blur));
  EXPECT_FALSE(filter.knows(Kind::FileDrop));
}

}  // namespace
