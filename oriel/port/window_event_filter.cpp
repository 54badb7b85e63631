/*
 * Drops window notices that repeat the last state kept for their slot. report asks changes, which
 * finds the slot and compares the event with last_, then stores the new state through start_from
 * and hands it to emit_. Kinds without a slot skip both comparison and storage.
 */
#include "oriel/port/window_event_filter.hpp"

#include <utility>

namespace oriel {

WindowEventFilter::WindowEventFilter(Emit emit) : emit_(std::move(emit)) {}

std::optional<WindowEventFilter::Slot> WindowEventFilter::slot_of(WindowEventKind kind) {
  switch (kind) {
    case WindowEventKind::Resize:
      return Size;
    case WindowEventKind::Move:
      return Position;
    case WindowEventKind::Focus:
    // Sharing one slot lets a blur replace a focus: focus, focus, blur, focus passes on the first,
    // third and fourth.
    case WindowEventKind::Blur:
      return Active;
    case WindowEventKind::ScaleChange:
      return Scale;
    case WindowEventKind::ThemeChanged:
      return ThemeSlot;
    case WindowEventKind::FileDropHover:
    case WindowEventKind::FileDrop:
    case WindowEventKind::FileDropCancelled:
      return std::nullopt;
  }
  return std::nullopt;
}

bool WindowEventFilter::same_state(const WindowEvent& a, const WindowEvent& b) {
  // Focus and blur both carry an empty payload, so the kind must tell them apart.
  if (a.kind != b.kind) return false;
  if (a.kind == WindowEventKind::ScaleChange) {
    const auto* x = std::get_if<ScaleChange>(&a.payload);
    const auto* y = std::get_if<ScaleChange>(&b.payload);
    if (x && y) return x->scale_factor == y->scale_factor;
  }
  return a.payload == b.payload;
}

void WindowEventFilter::start_from(const WindowEvent& state) {
  if (const auto slot = slot_of(state.kind)) last_[*slot] = state;
}

bool WindowEventFilter::knows(WindowEventKind kind) const {
  const auto slot = slot_of(kind);
  return slot && last_[*slot].has_value();
}

bool WindowEventFilter::changes(const WindowEvent& event) const {
  const auto slot = slot_of(event.kind);
  return !slot || !last_[*slot] || !same_state(*last_[*slot], event);
}

bool WindowEventFilter::report(const WindowEvent& event) {
  if (!changes(event)) return false;
  // Stored before emitting, so the same state reported again from inside the callback is already a
  // repeat.
  start_from(event);
  if (emit_) emit_(event);
  return true;
}

}  // namespace oriel
