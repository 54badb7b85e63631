/*
 * Picks the recovery after a window's page process or web view has ended, and words the message
 * that goes with it. One spend from budget_ pays for either kind of recovery, so both draw on the
 * same allowance.
 */
#include "oriel/port/restart_policy.hpp"

#include <chrono>

namespace oriel {

RestartDecision RestartPolicy::decide(const std::string& label, const ProcessEnd& end,
                                      RestartBudget::Clock::time_point now) {
  const std::string what = "oriel: the " + end.process + " of window `" + label + "` " + end.how;
  if (!budget_.try_spend(now)) {
    const auto span = std::chrono::duration_cast<std::chrono::seconds>(budget_.span()).count();
    return {RestartAction::LeaveAsItIs,
            what + " again; it was restarted " + std::to_string(budget_.restarts()) +
                " times within " + std::to_string(span) + " s, so the page is left as it is\n"};
  }
  // A reload needs a web view that still exists.
  if (end.web_view_ended)
    return {RestartAction::MakeWebView, what + "; making the web view again\n"};
  return {RestartAction::Reload, what + "; reloading the page\n"};
}

}  // namespace oriel
