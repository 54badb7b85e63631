// Close requests and vetoes: the user's request is put to the shell, which may keep the window;
// a window without its close command ignores requests; the page's own close ends the window.
#include "conformance.hpp"

namespace conformance {
namespace {

using namespace std::chrono_literals;
using oriel::ErrorKind;
using oriel::WindowQuery;

class Close : public Conformance {};

TEST_F(Close, RequestIsAskedAndAVetoKeepsTheWindow) {
  REQUIRE_ABILITY(Ability::LiveWindows);
  REQUIRE_ABILITY(Ability::CloseRequest);
  const auto window = open_window();
  window.probe->allow_close = false;
  driver().request_close(window.label);
  eventually([&] { return window.probe->close_requests == 1; }, "the close request was asked");
  driver().pump_for(300ms);
  EXPECT_FALSE(window.probe->destroyed) << "a vetoed request keeps the window";
  EXPECT_TRUE(query(window.label, WindowQuery::Title).ok());

  window.probe->allow_close = true;
  driver().request_close(window.label);
  eventually([&] { return window.probe->destroyed; }, "an allowed request destroys the window");
  EXPECT_EQ(window.probe->close_requests, 2);
  const auto gone = query(window.label, WindowQuery::Title);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, ErrorKind::WindowNotFound);
}

TEST_F(Close, WindowWithoutItsCloseCommandIgnoresRequests) {
  REQUIRE_ABILITY(Ability::LiveWindows);
  REQUIRE_ABILITY(Ability::CloseRequest);
  const auto window = open_window([](oriel::MainWindowSettings& s) { s.closable = false; });
  const auto closable = query(window.label, WindowQuery::IsClosable);
  ASSERT_TRUE(closable.ok());
  EXPECT_FALSE(std::get<bool>(*closable));
  driver().request_close(window.label);
  driver().pump_for(700ms);
  EXPECT_EQ(window.probe->close_requests, 0);
  EXPECT_FALSE(window.probe->destroyed);
}

TEST_F(Close, PageClosingEndsTheWindow) {
  REQUIRE_ABILITY(Ability::LiveWindows);
  REQUIRE_ABILITY(Ability::PageCloses);
  const auto window = open_window();
  window.probe->allow_close = false;  // the page's own close is not the user's request
  driver().page_closes(window.label);
  eventually([&] { return window.probe->destroyed; }, "the page's close destroyed the window");
  EXPECT_EQ(window.probe->close_requests, 0);
}

}  // namespace
}  // namespace conformance
