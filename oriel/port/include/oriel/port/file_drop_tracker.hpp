#pragma once
// The course of one drag of files over a window, the same on every platform: the first time the
// drag is seen to carry files it is announced (FileDropHover, once per drag); a leave counts only
// once the window's next turn shows that the drag did not come back (window systems report a
// leave when the drag moves between parts of a window, and some right before a drop), and then an
// announced drag is cancelled (FileDropCancelled); a drop with files reports them (FileDrop). A
// backend feeds in what its toolkit tells and keeps only how it learns it.
#include <cstdint>
#include <functional>

#include "oriel/port/backend.hpp"

namespace oriel {

class FileDropTracker {
 public:
  using Emit = std::function<void(const WindowEvent&)>;

  explicit FileDropTracker(Emit emit);

  // Another drag reaches the window: one still announced, which never left or dropped, is
  // cancelled first.
  void begin();
  // The drag carries these files: announced when it carries any and is not announced yet.
  void hover(FilePaths paths);
  // The drag left the window, perhaps for a moment: the caller settles the turn it gets on the
  // window's next turn.
  std::uint64_t leave();
  // The drag is over the window again before its leave settled; returns whether a leave was
  // pending for an announced drag (the drag goes on as it was).
  bool back();
  // The window's next turn after leave(): unless the drag came back, dropped or left again since,
  // an announced drag is cancelled and ends.
  void settle(std::uint64_t turn);
  // The drag dropped these files: reported when there are any; the drag ends either way.
  void drop(FilePaths paths);
  // The window is gone: the drag is forgotten and nothing more is reported.
  void detach();

  // Whether the drag over the window is announced: its files are the shell's.
  [[nodiscard]] bool announced() const { return announced_; }

 private:
  void emit(WindowEventKind kind, WindowEventPayload payload = {});

  Emit emit_;
  bool announced_ = false;
  bool leave_pending_ = false;
  std::uint64_t leave_turn_ = 0;
};

}  // namespace oriel
