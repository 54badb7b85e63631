#pragma once
// How often a web view may be brought back after its engine's process ended: a few times within a
// short span. A page that takes its process down as soon as it loads would otherwise be reloaded
// for ever, a busy loop of process starts that the user cannot stop.
#include <chrono>
#include <cstddef>
#include <deque>

namespace oriel {

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kDefaultRestarts = 3;
  static constexpr std::chrono::seconds kDefaultSpan{30};

  explicit RestartBudget(std::size_t restarts = kDefaultRestarts,
                         Clock::duration span = kDefaultSpan)
      : restarts_(restarts), span_(span) {}

  // Whether one more restart at `now` keeps within the budget; a granted restart counts against
  // it for one span. Refusals cost nothing.
  bool try_spend(Clock::time_point now) {
    while (!spent_.empty() && now - spent_.front() >= span_) spent_.pop_front();
    if (spent_.size() >= restarts_) return false;
    spent_.push_back(now);
    return true;
  }

  [[nodiscard]] std::size_t restarts() const { return restarts_; }
  [[nodiscard]] Clock::duration span() const { return span_; }

 private:
  std::size_t restarts_;
  Clock::duration span_;
  std::deque<Clock::time_point> spent_;  // the granted restarts of the last span, oldest first
};

}  // namespace oriel
