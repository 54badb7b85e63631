// Window queries: every query answers with its own shape, the answers follow the settings, and a
// window that is not there is named as such.
#include <future>
#include <thread>

#include "conformance.hpp"

namespace conformance {
namespace {

using namespace std::chrono_literals;
using oriel::ErrorKind;
using oriel::Monitor;
using oriel::PhysicalPosition;
using oriel::PhysicalSize;
using oriel::Theme;
using oriel::WindowAnswer;
using oriel::WindowQuery;

class Queries : public Conformance {};

template <class T>
std::size_t shape() {
  return WindowAnswer(std::in_place_type<T>).index();
}

struct Shape {
  WindowQuery query;
  std::size_t index;
  const char* name;
};

// One row per query; a query added to the port without a row here fails the count below.
const Shape kShapes[] = {
    {WindowQuery::ScaleFactor, shape<double>(), "ScaleFactor"},
    {WindowQuery::InnerPosition, shape<PhysicalPosition>(), "InnerPosition"},
    {WindowQuery::OuterPosition, shape<PhysicalPosition>(), "OuterPosition"},
    {WindowQuery::InnerSize, shape<PhysicalSize>(), "InnerSize"},
    {WindowQuery::OuterSize, shape<PhysicalSize>(), "OuterSize"},
    {WindowQuery::IsFullscreen, shape<bool>(), "IsFullscreen"},
    {WindowQuery::IsMinimized, shape<bool>(), "IsMinimized"},
    {WindowQuery::IsMaximized, shape<bool>(), "IsMaximized"},
    {WindowQuery::IsFocused, shape<bool>(), "IsFocused"},
    {WindowQuery::IsDecorated, shape<bool>(), "IsDecorated"},
    {WindowQuery::IsResizable, shape<bool>(), "IsResizable"},
    {WindowQuery::IsMaximizable, shape<bool>(), "IsMaximizable"},
    {WindowQuery::IsMinimizable, shape<bool>(), "IsMinimizable"},
    {WindowQuery::IsClosable, shape<bool>(), "IsClosable"},
    {WindowQuery::IsVisible, shape<bool>(), "IsVisible"},
    {WindowQuery::Title, shape<std::string>(), "Title"},
    {WindowQuery::CurrentMonitor, shape<std::optional<Monitor>>(), "CurrentMonitor"},
    {WindowQuery::PrimaryMonitor, shape<std::optional<Monitor>>(), "PrimaryMonitor"},
    {WindowQuery::AvailableMonitors, shape<std::vector<Monitor>>(), "AvailableMonitors"},
    {WindowQuery::Theme, shape<Theme>(), "Theme"},
};
static_assert(std::size(kShapes) == static_cast<std::size_t>(WindowQuery::Theme) + 1);

TEST_F(Queries, EveryQueryAnswersWithItsShape) {
  const auto window = open_window();
  for (const auto& row : kShapes) {
    const auto answer = query(window.label, row.query);
    ASSERT_TRUE(answer.ok()) << row.name << ": " << answer.error().message;
    EXPECT_EQ(answer->index(), row.index) << row.name;
  }
}

TEST_F(Queries, AnswersFollowTheSettings) {
  REQUIRE_ABILITY(Ability::LiveWindows);
  const auto window = open_window([](oriel::MainWindowSettings& s) {
    s.title = s.title + " \xC3\xA9t\xC3\xA9";  // beyond ASCII
    s.resizable = false;
    s.minimizable = false;
  });
  const auto title = query(window.label, WindowQuery::Title);
  ASSERT_TRUE(title.ok());
  EXPECT_EQ(std::get<std::string>(*title), window.title);

  const auto scale = query(window.label, WindowQuery::ScaleFactor);
  ASSERT_TRUE(scale.ok());
  const double factor = std::get<double>(*scale);
  const auto inner = query(window.label, WindowQuery::InnerSize);
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(std::get<PhysicalSize>(*inner),
            (PhysicalSize{static_cast<std::int64_t>(640 * factor),
                          static_cast<std::int64_t>(480 * factor)}));
  const auto outer = query(window.label, WindowQuery::OuterSize);
  ASSERT_TRUE(outer.ok());
  EXPECT_GE(std::get<PhysicalSize>(*outer).width, std::get<PhysicalSize>(*inner).width);
  EXPECT_GE(std::get<PhysicalSize>(*outer).height, std::get<PhysicalSize>(*inner).height);

  const auto flag = [&](WindowQuery q) {
    const auto answer = query(window.label, q);
    return answer.ok() && std::get<bool>(*answer);
  };
  EXPECT_FALSE(flag(WindowQuery::IsResizable));
  EXPECT_FALSE(flag(WindowQuery::IsMinimizable));
  EXPECT_TRUE(flag(WindowQuery::IsClosable));
  EXPECT_TRUE(flag(WindowQuery::IsVisible));
  EXPECT_TRUE(flag(WindowQuery::IsDecorated));
  EXPECT_FALSE(flag(WindowQuery::IsFullscreen));
}

TEST_F(Queries, UnknownWindowIsNotFound) {
  REQUIRE_ABILITY(Ability::LiveWindows);
  open_window();
  const auto answer = query("no-such-window", WindowQuery::Title);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind, ErrorKind::WindowNotFound);
}

TEST_F(Queries, AnsweredForAnotherThreadWhileTheLoopRuns) {
  REQUIRE_ABILITY(Ability::MainLoop);
  const auto window = open_window();
  auto asked = std::async(std::launch::async, [&] {
    return driver().backend().query_window(window.label, WindowQuery::Title);
  });
  eventually([&] { return asked.wait_for(0ms) == std::future_status::ready; },
             "a worker thread's query was answered");
  const auto answer = asked.get();
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(std::get<std::string>(*answer), window.title);
}

}  // namespace
}  // namespace conformance
