#pragma once
// Files dragged onto a window are the shell's, never the page's: the drop target takes the drag
// over from the web view and reports it as window events. Drags without files stay the page's.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <string>

#include "oriel/port/backend.hpp"
#include "oriel/port/file_drop_tracker.hpp"

namespace oriel::gtk {

class DropTarget {
 public:
  using Emit = std::function<void(WindowEventKind kind, WindowEventPayload payload)>;

  // Takes over the drags that reach `widget`.
  DropTarget(GtkWidget* widget, Emit emit);
  ~DropTarget();
  DropTarget(const DropTarget&) = delete;
  DropTarget& operator=(const DropTarget&) = delete;

  // The window is gone: the drag in progress is forgotten and nothing more is reported.
  void detach();

 private:
  void reset();
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, DropTarget* self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, DropTarget* self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, DropTarget* self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                           DropTarget* self);
  static gboolean on_drag_left(gpointer self);

  GtkWidget* widget_;
  FileDropTracker drops_;
  // How GTK tells the drag being taken over: its context, and its files only on request.
  struct Drag {
    GdkDragContext* context = nullptr;  // the drag being taken over
    bool foreign = false;               // carries no files: left to the page
    bool dropping = false;
    guint leave_source = 0;  // the main loop's next turn after a leave
    std::uint64_t leave_turn = 0;
  } drag_;
};

}  // namespace oriel::gtk
