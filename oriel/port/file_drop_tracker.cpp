/*
 * Turns a toolkit's drag calls into window events through two flags and a turn counter. The flags
 * change before an event goes out, so a callback that reenters sees the new state. A leave only
 * marks the drag; settle does the cancelling.
 */
#include "oriel/port/file_drop_tracker.hpp"

#include <utility>

namespace oriel {

FileDropTracker::FileDropTracker(Emit emit) : emit_(std::move(emit)) {}

void FileDropTracker::emit(WindowEventKind kind, WindowEventPayload payload) {
  // Empty after detach, and calling an empty std::function throws.
  if (emit_) emit_(WindowEvent{kind, std::move(payload)});
}

void FileDropTracker::begin() {
  leave_pending_ = false;
  if (!announced_) return;
  announced_ = false;
  emit(WindowEventKind::FileDropCancelled);
}

void FileDropTracker::hover(FilePaths paths) {
  if (announced_ || paths.empty()) return;
  announced_ = true;
  emit(WindowEventKind::FileDropHover, std::move(paths));
}

std::uint64_t FileDropTracker::leave() {
  leave_pending_ = true;
  return ++leave_turn_;
}

bool FileDropTracker::back() {
  const bool returning = leave_pending_ && announced_;
  leave_pending_ = false;
  return returning;
}

void FileDropTracker::settle(std::uint64_t turn) {
  // After leaves 1 and 2, settle(1) does nothing and settle(2) cancels.
  if (!leave_pending_ || turn != leave_turn_) return;
  leave_pending_ = false;
  if (!announced_) return;
  announced_ = false;
  emit(WindowEventKind::FileDropCancelled);
}

void FileDropTracker::drop(FilePaths paths) {
  // Makes a settle still due from a leave before the drop do nothing.
  leave_pending_ = false;
  announced_ = false;
  if (!paths.empty()) emit(WindowEventKind::FileDrop, std::move(paths));
}

void FileDropTracker::detach() {
  emit_ = nullptr;
  announced_ = false;
  leave_pending_ = false;
}

}  // namespace oriel
