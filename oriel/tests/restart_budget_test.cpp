// How often a web view whose engine process ended is brought back, and what each backend does and
// says when it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oriel/port/restart_budget.hpp"
#include "oriel/port/restart_policy.hpp"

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

namespace {

using oriel::RestartBudget;
using namespace std::chrono_literals;
using oriel::ProcessEnd;
using oriel::RestartAction;
using oriel::RestartPolicy;

TEST(RestartPolicy, WhatEachEndBringsAndTheLineItWrites) {
  struct Step {
    ProcessEnd end;
    std::chrono::seconds at;
    RestartAction action;
    std::string diagnostic;
  };
  const ProcessEnd page{"web process"};
  const ProcessEnd memory{"web process", "exceeded its memory limit"};
  const ProcessEnd browser{"web engine's browser process", "ended", true};
  const std::vector<Step> steps = {
      {page, 0s, RestartAction::Reload,
       "oriel: the web process of window `main` ended; reloading the page\n"},
      {memory, 1s, RestartAction::Reload,
       "oriel: the web process of window `main` exceeded its memory limit; reloading the page\n"},
      {browser, 2s, RestartAction::MakeWebView,
       "oriel: the web engine's browser process of window `main` ended; making the web view "
       "again\n"},
      {page, 3s, RestartAction::LeaveAsItIs,
       "oriel: the web process of window `main` ended again; it was restarted 3 times within "
       "30 s, so the page is left as it is\n"},
      {browser, 4s, RestartAction::LeaveAsItIs,
       "oriel: the web engine's browser process of window `main` ended again; it was restarted 3 "
       "times within 30 s, so the page is left as it is\n"},
      // The first restart is a span old: the budget has room for one again.
      {memory, 30s, RestartAction::Reload,
       "oriel: the web process of window `main` exceeded its memory limit; reloading the page\n"},
  };
  RestartPolicy policy;
  const auto t0 = RestartBudget::Clock::time_point{} + 1h;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto decision = policy.decide("main", steps[i].end, t0 + steps[i].at);
    EXPECT_EQ(decision.action, steps[i].action) << "step " << i;
    EXPECT_EQ(decision.diagnostic, steps[i].diagnostic) << "step " << i;
  }
}

}  // namespace
