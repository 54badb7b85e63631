// Window queries: every query answers with its own shape, the answers follow the settings, and a
// window that is not there is named as such.
#include <future>
#include <thread>

#include "conformance.hpp"
#include "oriel/port/protocol_rows.hpp"

namespace conformance {
namespace {

using namespace std::chrono_literals;
using oriel::ErrorKind;
using oriel::PhysicalSize;
using oriel::WindowQuery;

// Asks an open window the protocol's queries and checks the answers' types, their values against
// the settings, the error for an unknown label, and a query made from a second thread. An answer
// is either an error or a variant, so the cases check ok() before they read a value with std::get.
class Queries : public Conformance {};

// Every query of the protocol's table, with the answer's type that the table names for it.
TEST_F(Queries, EveryQueryAnswersWithItsShape) {
  const auto window = open_window();
  for (const auto& row : oriel::protocol::kWindowQueryRows) {
    const auto answer = query(window.label, row.query);
    ASSERT_TRUE(answer.ok()) << row.name << ": " << answer.error().message;
    // index() is the position of the type held in the variant, so this compares the answer's type
    // with the table and leaves its value open.
    EXPECT_EQ(answer->index(), row.answer) << row.name;
  }
}

TEST_F(Queries, AnswersFollowTheSettings) {
  REQUIRE_ABILITY(Ability::LiveWindows);
  const auto window = open_window([](oriel::MainWindowSettings& s) {
    // The bytes are UTF-8. A hex escape takes in every hex digit after it, so it ends here only
    // because "t" is not one.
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
  // The expected size is 640 by 480 times the scale, with the fraction cut off, not rounded: a
  // factor of 1.5 gives 960 by 720, and 1.33 gives 851 by 638.
  EXPECT_EQ(std::get<PhysicalSize>(*inner),
            (PhysicalSize{static_cast<std::int64_t>(640 * factor),
                          static_cast<std::int64_t>(480 * factor)}));
  const auto outer = query(window.label, WindowQuery::OuterSize);
  ASSERT_TRUE(outer.ok());
  // Equality is allowed, since a frame may add nothing to a side.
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
  // With a window open, the error must come from the label and not from there being no window at
  // all.
  open_window();
  const auto answer = query("no-such-window", WindowQuery::Title);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind, ErrorKind::WindowNotFound);
}

TEST_F(Queries, AnsweredForAnotherThreadWhileTheLoopRuns) {
  REQUIRE_ABILITY(Ability::MainLoop);
  const auto window = open_window();
  // The async policy forces a second thread. The default policy may defer the call, and then
  // wait_for never reports ready and get() runs the query on this thread.
  auto asked = std::async(std::launch::async, [&] {
    return driver().backend().query_window(window.label, WindowQuery::Title);
  });
  // A wait of 0ms only polls, which keeps this thread free for the main loop; get() comes after it
  // because it would block.
  eventually([&] { return asked.wait_for(0ms) == std::future_status::ready; },
             "a worker thread's query was answered");
  const auto answer = asked.get();
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(std::get<std::string>(*answer), window.title);
}

}  // namespace
}  // namespace conformance
