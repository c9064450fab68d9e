/*
 * Intercepts file drags over the web view and reports them to a sink as enter, leave and drop
 * events. Four signal handlers share one DropTracker, which holds whether a drag is inside. A drop
 * takes two steps: the drop handler asks for the URI list, and the data handler receives it,
 * converts it to paths and finishes the drag. Stopping a signal's emission keeps WebKit's own
 * handler from running, while drags without a URI list pass through untouched.
 */
#include "app/window/window_file_drop.h"

#include <gtk/gtk.h>

#include "app/log_channels.h"
#include "base/log/log.h"

namespace brevo {

std::vector<std::string> local_paths_of_uris(const char* const* uris) {
  std::vector<std::string> paths;
  if (uris == nullptr) return paths;
  for (const char* const* uri = uris; *uri != nullptr; ++uri) {
    gchar* host = nullptr;
    // Refuses anything but file: URIs and checks the escapes.
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    const bool local = path != nullptr && (host == nullptr || g_strcmp0(host, "localhost") == 0);
    if (local) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

void DropTracker::motion() {
  // GTK repeats drag-motion as the pointer moves; the flag reduces that to one enter event.
  if (inside_) return;
  inside_ = true;
  sink_(kWindowDragEnter, nlohmann::json::object());
}

void DropTracker::leave() {
  if (!inside_) return;
  inside_ = false;
  sink_(kWindowDragLeave, nlohmann::json::object());
}

void DropTracker::drop(const std::vector<std::string>& paths) {
  // GTK sends drag-leave ahead of drag-drop, so the flag is normally clear already. The event goes
  // out even when no local path was found.
  inside_ = false;
  sink_(kWindowDragDrop, nlohmann::json{{"paths", paths}});
}

namespace {

// Interned atoms are unique per name, so they can be compared by value.
GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool offers_files(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
  }
  return false;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!offers_files(context)) return FALSE;
  g_signal_stop_emission_by_name(widget, "drag-motion");
  // Tells the drag source that a copy would be accepted; without a status the drop would be
  // refused.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  static_cast<DropTracker*>(data)->motion();
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!offers_files(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  static_cast<DropTracker*>(data)->leave();
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!offers_files(context)) return FALSE;
  g_signal_stop_emission_by_name(widget, "drag-drop");
  // The data arrives later, in on_data, so nothing is reported yet.
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  if (gtk_selection_data_get_target(selection) != uri_list_atom()) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  // Null when the data holds no URIs; both the conversion and g_strfreev accept that.
  gchar** uris = gtk_selection_data_get_uris(selection);
  auto paths = local_paths_of_uris(uris);
  g_strfreev(uris);
  log::info(app_log::kApp, "[app][window] files_dropped count={}", paths.size());
  static_cast<DropTracker*>(data)->drop(paths);
  // Reports success but no deletion, so the source keeps its files.
  gtk_drag_finish(context, TRUE, FALSE, time);
}

}  // namespace

void attach_window_file_drop(GtkWidget* web_view, DropEventSink sink) {
  auto* tracker = new DropTracker(std::move(sink));
  // The widget owns the tracker: it is freed when the widget goes.
  g_object_set_data_full(G_OBJECT(web_view), "brevo-file-drop", tracker,
                         [](gpointer p) { delete static_cast<DropTracker*>(p); });
  g_signal_connect(web_view, "drag-motion", G_CALLBACK(on_motion), tracker);
  g_signal_connect(web_view, "drag-leave", G_CALLBACK(on_leave), tracker);
  g_signal_connect(web_view, "drag-drop", G_CALLBACK(on_drop), tracker);
  g_signal_connect(web_view, "drag-data-received", G_CALLBACK(on_data), tracker);
}

}  // namespace brevo
