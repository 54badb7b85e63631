/*
 * Takes file drags away from a widget by answering GTK's drag signals ahead of the widget's own
 * handlers, and hands the paths to the drop tracker, whose events go out through the emit
 * callback. The first motion of a drag asks for its address list, and the reply decides whether
 * the drag is taken over or marked foreign. Handlers that return FALSE, or return without stopping
 * the signal, leave it to the widget. A drop asks for the list again, and that second reply
 * finishes the drag.
 */
#include "drop_target.hpp"

#include <string>
#include <utility>
#include <vector>

namespace oriel::gtk {
namespace {

constexpr const char* kUriListTarget = "text/uri-list";

bool carries_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string(kUriListTarget);
  for (GList* item = gdk_drag_context_list_targets(context); item; item = item->next) {
    if (GDK_POINTER_TO_ATOM(item->data) == uri_list) return true;
  }
  return false;
}

// The local files among the dragged addresses, as full paths.
std::vector<std::string> dragged_paths(GtkSelectionData* data) {
  // Escapes are decoded, so a%20b becomes "a b"; an address that is not a local file yields null
  // and is skipped. A null list gives an empty result.
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri && *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace

DropTarget::DropTarget(GtkWidget* widget, Emit emit)
    : widget_(widget), drops_([emit = std::move(emit)](const WindowEvent& event) {
        if (emit) emit(event.kind, event.payload);
      }) {
  g_signal_connect(widget_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(widget_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(widget_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(widget_, "drag-data-received", G_CALLBACK(on_drag_data), this);
}

DropTarget::~DropTarget() { detach(); }

void DropTarget::detach() {
  // The pending idle callback holds a pointer to this object, so it goes first. A second call, as
  // from the destructor, finds widget_ null and disconnects nothing.
  reset();
  drops_.detach();
  if (widget_) g_signal_handlers_disconnect_by_data(widget_, this);
  widget_ = nullptr;
}

void DropTarget::reset() {
  if (drag_.leave_source) g_source_remove(drag_.leave_source);
  drag_ = Drag{};
}

gboolean DropTarget::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    guint time, DropTarget* self) {
  if (self->drag_.context != context) {
    self->drops_.begin();
    self->reset();
    if (!carries_uri_list(context)) return FALSE;
    // Remembering the context makes later motions of the same drag skip this block, so the list is
    // requested once.
    self->drag_.context = context;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  }
  if (self->drag_.foreign) return FALSE;
  // The pointer came back before the idle callback ran, so the leave is taken back.
  if (self->drag_.leave_source) {
    g_source_remove(self->drag_.leave_source);
    self->drag_.leave_source = 0;
    self->drops_.back();
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// GTK reports a leave right before every drop too: the cancel waits for the main loop to show
// that no drop followed.
void DropTarget::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint,
                               DropTarget* self) {
  if (self->drag_.context != context || self->drag_.foreign) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  if (!self->drag_.leave_source) {
    self->drag_.leave_turn = self->drops_.leave();
    self->drag_.leave_source = g_idle_add(on_drag_left, self);
  }
}

gboolean DropTarget::on_drag_left(gpointer data) {
  auto* self = static_cast<DropTarget*>(data);
  // Returning G_SOURCE_REMOVE ends this source; zeroing the id keeps reset() from removing it a
  // second time.
  self->drag_.leave_source = 0;
  if (self->drag_.dropping) return G_SOURCE_REMOVE;
  // Copied out because reset() clears it.
  const std::uint64_t turn = self->drag_.leave_turn;
  self->reset();
  self->drops_.settle(turn);
  return G_SOURCE_REMOVE;
}

gboolean DropTarget::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                  guint time, DropTarget* self) {
  if (self->drag_.context != context || self->drag_.foreign) return FALSE;
  if (self->drag_.leave_source) {
    g_source_remove(self->drag_.leave_source);
    self->drag_.leave_source = 0;
    self->drops_.back();
  }
  // Tells on_drag_data that the next reply belongs to the drop, not to hovering.
  self->drag_.dropping = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  return TRUE;
}

void DropTarget::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint,
                              GtkSelectionData* data, guint, guint time, DropTarget* self) {
  if (self->drag_.context != context || self->drag_.foreign) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto paths = dragged_paths(data);
  if (self->drag_.dropping) {
    // Read before the paths are moved away; a drop without files is reported to the source as
    // failed.
    const bool any = !paths.empty();
    gtk_drag_finish(context, any, FALSE, time);
    self->reset();
    self->drops_.drop(std::move(paths));
    return;
  }
  if (paths.empty()) {
    // Addresses but no files (a link dragged from a browser): the page's own drag and drop.
    self->drag_.foreign = true;
    return;
  }
  self->drops_.hover(std::move(paths));
}

}  // namespace oriel::gtk
