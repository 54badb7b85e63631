#pragma once
// What a backend does when its web engine's process ended under a window's web view, and the
// line it writes about it on the standard error stream: the same decision and the same words on
// every platform. The budget (RestartBudget) keeps a page that takes its process down at once
// from being brought back for ever.
#include <string>

#include "oriel/port/restart_budget.hpp"

namespace oriel {

// The process that ended, as the backend tells it.
struct ProcessEnd {
  std::string process;        // how the diagnostic names it, e.g. "web process"
  std::string how = "ended";  // e.g. "exceeded its memory limit"
  // The web view ended with the process, so bringing the page back means making it again.
  bool web_view_ended = false;
};

enum class RestartAction {
  Reload,       // load the window's page again in its web view
  MakeWebView,  // make the window's web view again, which loads its page
  LeaveAsItIs,  // past the budget: the window stays usable and closable, with no page
};

struct RestartDecision {
  RestartAction action;
  std::string diagnostic;  // one line for the standard error stream, with its line end
};

class RestartPolicy {
 public:
  explicit RestartPolicy(RestartBudget budget = RestartBudget{}) : budget_(budget) {}

  // Decides for the window with this label; a restart it grants counts against the budget.
  RestartDecision decide(const std::string& label, const ProcessEnd& end,
                         RestartBudget::Clock::time_point now = RestartBudget::Clock::now());

 private:
  RestartBudget budget_;
};

}  // namespace oriel
