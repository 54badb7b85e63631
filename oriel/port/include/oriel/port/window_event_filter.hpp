#pragma once
// Window events are reported once per change, on every platform: window systems repeat the
// notices behind several of them (size, position, activation, scale, theme) without anything
// having changed. A backend hands each observed state to its window's filter, which passes on only
// what differs from the last state of the same kind. File drop events are not states and always
// pass.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>

#include "oriel/port/backend.hpp"

namespace oriel {

class WindowEventFilter {
 public:
  using Emit = std::function<void(const WindowEvent&)>;

  explicit WindowEventFilter(Emit emit);

  // Takes an observed state as the starting point: nothing is reported for it.
  void start_from(const WindowEvent& state);
  // Whether a state of this event's kind has been observed yet.
  [[nodiscard]] bool knows(WindowEventKind kind) const;
  // Whether the event would be passed on: it is no state, or a state not observed last.
  [[nodiscard]] bool changes(const WindowEvent& event) const;
  // Passes the event on when it changes something, and then keeps it as the last state of its
  // kind; returns whether it was passed on.
  bool report(const WindowEvent& event);

 private:
  // The states that events report: size, position, activation (focus and blur), scale, theme.
  enum Slot : std::size_t { Size, Position, Active, Scale, ThemeSlot, kSlots };
  static std::optional<Slot> slot_of(WindowEventKind kind);
  // Whether two events of one slot report the same state: focus and blur by their kind, a scale
  // change by its scale alone (its size follows from it), the others by their payload.
  static bool same_state(const WindowEvent& a, const WindowEvent& b);

  Emit emit_;
  std::array<std::optional<WindowEvent>, kSlots> last_;
};

}  // namespace oriel
