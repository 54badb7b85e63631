/* e2e_drag: drags files onto a point of the screen the way a user does from a file manager, for
 * the end-to-end tests. It shows a small source window offering the files as text/uri-list and
 * moves the pointer with XTest: press on the source, travel to the point, linger there, then
 * release (drop), or with --cancel travel back to the source and release there.
 *
 *   e2e_drag X Y [--cancel] FILE...
 *
 * Exit code 0 when the drag ran to its end, 1 when the source reports a failed drop, 2 on bad
 * usage. */
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>

#include <stdlib.h>
#include <string.h>

#define SOURCE_X 1040
#define SOURCE_Y 120
#define SOURCE_SIZE 160

static gchar** uris;
static int target_x, target_y, cancel;
static int step;
static int dropped_ok = -1;

static void fake_motion(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XFlush(display);
}

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                             guint info, guint time, gpointer user_data) {
  gtk_selection_data_set_uris(data, uris);
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user_data) {
  if (dropped_ok < 0) dropped_ok = 1;
}

static gboolean on_drag_failed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result,
                               gpointer data) {
  dropped_ok = 0;
  return TRUE; /* no "snap back" animation */
}

/* One step of the pointer's journey, every 30 ms. */
static gboolean tick(gpointer data) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const int source_x = SOURCE_X + SOURCE_SIZE / 2, source_y = SOURCE_Y + SOURCE_SIZE / 2;
  const int travel = 40, linger = 30;
  if (step == 0) {
    fake_motion(display, source_x, source_y);
  } else if (step == 1) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
  } else if (step <= 1 + travel) {
    const double f = (double)(step - 1) / travel;
    fake_motion(display, source_x + (int)((target_x - source_x) * f),
                source_y + (int)((target_y - source_y) * f));
  } else if (step <= 1 + travel + linger) {
    fake_motion(display, target_x + (step % 2), target_y); /* small moves keep the position fresh */
  } else if (cancel && step <= 1 + 2 * travel + linger) {
    const double f = (double)(step - 1 - travel - linger) / travel;
    fake_motion(display, target_x + (int)((source_x - target_x) * f),
                target_y + (int)((source_y - target_y) * f));
  } else if (step == 2 + 2 * travel + linger) {
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
  } else if (step > 2 + 2 * travel + 2 * linger) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  ++step;
  return G_SOURCE_CONTINUE;
}

static gboolean start(gpointer data) {
  g_timeout_add(30, tick, NULL);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) return 2;
  target_x = atoi(argv[1]);
  target_y = atoi(argv[2]);
  int first = 3;
  if (strcmp(argv[3], "--cancel") == 0) {
    cancel = 1;
    first = 4;
  }
  if (first >= argc) return 2;
  uris = g_new0(gchar*, argc - first + 1);
  for (int i = first; i < argc; ++i) uris[i - first] = g_filename_to_uri(argv[i], NULL, NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "e2e drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), SOURCE_SIZE, SOURCE_SIZE);
  gtk_window_move(GTK_WINDOW(window), SOURCE_X, SOURCE_Y);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(on_drag_end), NULL);
  g_signal_connect(box, "drag-failed", G_CALLBACK(on_drag_failed), NULL);
  gtk_widget_show_all(window);
  g_timeout_add(700, start, NULL);
  gtk_main();
  if (!cancel && dropped_ok == 0) return 1;
  return 0;
}
