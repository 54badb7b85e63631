/*
 * Keeps windows, scripts and opened addresses in lists to be read back later, and holds posted
 * tasks until run_posted drains them. One mutex guards the evaluations, the opened addresses and
 * the task queue; it is released before a callback or task runs, so these may call back into the
 * backend. The window list is outside that mutex, so calls that touch it must not overlap.
 */
#include "recording_backend.hpp"

namespace oriel {

// Labels are not compared: two windows with the same label are both kept, and the title query
// answers with the first.
Status RecordingBackend::create_window(WindowSpec spec) {
  windows_.push_back(std::move(spec));
  return success();
}

void RecordingBackend::evaluate(const std::string& label, FrameToken frame,
                                const std::string& script) {
  Evaluation evaluation{label, script, frame};
  {
    std::lock_guard lock(mutex_);
    evaluations_.push_back(evaluation);
  }
  // Called after the lock is released, since std::mutex is not recursive and a callback that reads
  // evaluations() would otherwise block itself. It gets the local copy, which stays valid if the
  // list changes meanwhile.
  if (on_evaluate) on_evaluate(evaluation);
}

void RecordingBackend::answer(const std::string& label, FrameToken frame,
                              const CallbackAnswer& answer) {
  evaluate(label, frame, callback_script(answer.callback, std::string_view(answer.literal)));
}

void RecordingBackend::post_to_main(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(task));
}

// Takes one task at a time, so tasks posted by a running task run and count too: with two queued,
// the first of which posts a third, the result is 3. A task that always posts another keeps this
// from returning.
std::size_t RecordingBackend::run_posted() {
  std::size_t count = 0;
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return count;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
    ++count;
  }
}

std::vector<RecordingBackend::Evaluation> RecordingBackend::evaluations() const {
  std::lock_guard lock(mutex_);
  return evaluations_;
}

// Windows, posted tasks and the exit code stay as they are.
void RecordingBackend::clear() {
  std::lock_guard lock(mutex_);
  evaluations_.clear();
  open_calls_.clear();
}

std::vector<RecordingBackend::OpenCall> RecordingBackend::open_calls() const {
  std::lock_guard lock(mutex_);
  return open_calls_;
}

Result<WindowAnswer> RecordingBackend::query_window(const std::string& label, WindowQuery query) {
  // Comes before any look at the label; an unknown label is no error here.
  if (query_failure) return *query_failure;
  const PhysicalPosition origin{0, 0};
  const Monitor monitor{"Recording-1", PhysicalSize{3840, 2160}, origin, 2.0};
  switch (query) {
    case WindowQuery::ScaleFactor:
      return WindowAnswer(2.0);
    case WindowQuery::InnerPosition:
      return WindowAnswer(PhysicalPosition{8, 31});
    case WindowQuery::OuterPosition:
      return WindowAnswer(origin);
    case WindowQuery::InnerSize:
      return WindowAnswer(PhysicalSize{1600, 1200});
    case WindowQuery::OuterSize:
      // Agrees with the inner position of 8,31: 1600 plus 8 on each side is 1616, and 1200 plus 31
      // above and 8 below is 1239.
      return WindowAnswer(PhysicalSize{1616, 1239});
    case WindowQuery::IsFullscreen:
    case WindowQuery::IsMinimized:
      return WindowAnswer(false);
    case WindowQuery::IsMaximized:
    case WindowQuery::IsFocused:
    case WindowQuery::IsDecorated:
    case WindowQuery::IsResizable:
    case WindowQuery::IsMaximizable:
    case WindowQuery::IsMinimizable:
    case WindowQuery::IsClosable:
    case WindowQuery::IsVisible:
      return WindowAnswer(true);
    case WindowQuery::Title: {
      for (const auto& window : windows_) {
        if (window.settings && window.settings->label == label)
          return WindowAnswer(window.settings->title);
      }
      return WindowAnswer(label);
    }
    case WindowQuery::CurrentMonitor:
    case WindowQuery::PrimaryMonitor:
      return WindowAnswer(std::optional<Monitor>(monitor));
    case WindowQuery::AvailableMonitors:
      return WindowAnswer(std::vector<Monitor>{monitor});
    case WindowQuery::Theme:
      return WindowAnswer(Theme::Light);
  }
  return Error{ErrorKind::UnknownQuery, "unknown window query"};
}

Status RecordingBackend::open_address(const std::string& address,
                                      const std::optional<std::string>& program) {
  std::lock_guard lock(mutex_);
  // Recorded even when open_result is a failure.
  open_calls_.push_back(OpenCall{address, program});
  return open_result;
}

}  // namespace oriel
