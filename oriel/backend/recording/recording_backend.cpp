#include "recording_backend.hpp"

namespace oriel {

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

void RecordingBackend::clear() {
  std::lock_guard lock(mutex_);
  evaluations_.clear();
  open_calls_.clear();
}

std::vector<RecordingBackend::OpenCall> RecordingBackend::open_calls() const {
  std::lock_guard lock(mutex_);
  return open_calls_;
}

Result<nlohmann::json> RecordingBackend::query_window(const std::string& label, WindowQuery query) {
  using nlohmann::json;
  if (query_failure) return *query_failure;
  const json size = {{"width", 1600}, {"height", 1200}};
  const json position = {{"x", 0}, {"y", 0}};
  const json monitor = {{"name", "Recording-1"},
                        {"size", {{"width", 3840}, {"height", 2160}}},
                        {"position", position},
                        {"scaleFactor", 2.0}};
  switch (query) {
    case WindowQuery::ScaleFactor:
      return json(2.0);
    case WindowQuery::InnerPosition:
      return json({{"x", 8}, {"y", 31}});
    case WindowQuery::OuterPosition:
      return position;
    case WindowQuery::InnerSize:
      return size;
    case WindowQuery::OuterSize:
      return json({{"width", 1616}, {"height", 1239}});
    case WindowQuery::IsFullscreen:
      return json(false);
    case WindowQuery::IsMinimized:
      return json(false);
    case WindowQuery::IsMaximized:
      return json(true);
    case WindowQuery::IsFocused:
      return json(true);
    case WindowQuery::IsDecorated:
      return json(true);
    case WindowQuery::IsResizable:
      return json(true);
    case WindowQuery::IsMaximizable:
      return json(true);
    case WindowQuery::IsMinimizable:
      return json(true);
    case WindowQuery::IsClosable:
      return json(true);
    case WindowQuery::IsVisible:
      return json(true);
    case WindowQuery::Title: {
      for (const auto& window : windows_) {
        if (window.settings && window.settings->label == label) return json(window.settings->title);
      }
      return json(label);
    }
    case WindowQuery::CurrentMonitor:
      return monitor;
    case WindowQuery::PrimaryMonitor:
      return monitor;
    case WindowQuery::AvailableMonitors:
      return json::array({monitor});
    case WindowQuery::Theme:
      return json("light");
  }
  return json();
}

Status RecordingBackend::open_address(const std::string& address,
                                      const std::optional<std::string>& program) {
  std::lock_guard lock(mutex_);
  open_calls_.push_back(OpenCall{address, program});
  return open_result;
}

}  // namespace oriel
