// How often a web view whose engine process ended is brought back.
#include <gtest/gtest.h>

#include "oriel/port/restart_budget.hpp"

namespace {

using oriel::RestartBudget;
using namespace std::chrono_literals;

TEST(RestartBudget, AFewRestartsPerSpanThenNoneUntilTheOldestAgesOut) {
  RestartBudget budget(3, 30s);
  const auto t0 = RestartBudget::Clock::time_point{} + 1h;
  // A page that crashes at once: three restarts, then refusals however often it asks.
  EXPECT_TRUE(budget.try_spend(t0));
  EXPECT_TRUE(budget.try_spend(t0 + 1s));
  EXPECT_TRUE(budget.try_spend(t0 + 2s));
  for (auto later : {2s, 3s, 10s, 29s}) EXPECT_FALSE(budget.try_spend(t0 + later)) << later.count();
  // Refusals did not extend the span: once the first restart is a span old, one more is allowed.
  EXPECT_TRUE(budget.try_spend(t0 + 30s));
  EXPECT_FALSE(budget.try_spend(t0 + 30s));
  // Crashes far apart are each brought back.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(budget.try_spend(t0 + 10min + i * 31s)) << i;
}

}  // namespace
