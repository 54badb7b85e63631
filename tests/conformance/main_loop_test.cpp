// The main loop: tasks posted from any thread run on the main thread, in the order posted.
#include <thread>

#include "conformance.hpp"

namespace conformance {
namespace {

class MainLoop : public Conformance {};

TEST_F(MainLoop, PostedTasksRunOnTheMainThreadInOrder) {
  REQUIRE_ABILITY(Ability::MainLoop);
  const auto main_thread = std::this_thread::get_id();
  std::vector<int> ran;
  bool elsewhere = false;
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i) {
      driver().backend().post_to_main([&, i] {
        ran.push_back(i);
        elsewhere = elsewhere || std::this_thread::get_id() != main_thread;
      });
    }
  });
  poster.join();
  driver().backend().post_to_main([&] { ran.push_back(5); });
  eventually([&] { return ran.size() == 6; }, "every posted task ran");
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace conformance
