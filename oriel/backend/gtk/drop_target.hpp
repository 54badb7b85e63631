#pragma once
// Files dragged onto a window are the shell's, never the page's: the drop target takes the drag
// over from the web view and reports it as window events. Drags without files stay the page's.
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "oriel/port/backend.hpp"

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
  Emit emit_;
  struct Drag {
    GdkDragContext* context = nullptr;  // the drag being taken over
    bool foreign = false;               // carries no files: left to the page
    bool hover_sent = false;
    bool dropping = false;
    guint leave_source = 0;
  } drag_;
};

}  // namespace oriel::gtk
