/*
 * Builds one top-level GTK window around one WebKit view, loads the given address into it, and
 * turns the window commands into GTK calls. Construction order matters: the start script and the
 * automation flag must exist before the view is made, and the signal handler and settings are in
 * place before loading starts. Closing by the user is diverted to a callback, so the widgets live
 * until the destructor. The state is read back from GTK on demand rather than mirrored in members.
 */
#include "app/window/main_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <system_error>

#include "app/startup/app_icon.h"

namespace brevo {

namespace {

// A machine whose kernel offers no render node has no GPU for the page: composited rendering
// would then run its GL through a software rasteriser, which draws a long transcript a few times
// slower than painting without compositing. Where a render node exists the web view keeps its
// accelerated default.
bool has_render_node() {
  std::error_code ec;
  // A missing or unreadable folder sets `ec`, which skips the loop and gives false. An entry such
  // as renderD128 matches, while card0 does not.
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, const WindowIcon& icon, const std::string& url,
                       std::function<void()> on_close_requested)
    : on_close_requested_(std::move(on_close_requested)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK holds its own reference to a top-level window; this adds one for the member, so `window_`
  // stays a valid pointer until the destructor drops it.
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  gtk_window_set_decorated(GTK_WINDOW(window_), config.decorations ? TRUE : FALSE);
  // Sets the name that GTK style rules can match; the user sees the title instead.
  gtk_widget_set_name(window_, config.label.c_str());
  // With no pixels the window gets no icon of its own. The data is 8-bit RGBA without row padding,
  // so a 32-pixel-wide icon has a row stride of 128 bytes.
  if (!icon.rgba.empty()) {
    // The pixbuf copies the pixels, so the icon need not outlive the window.
    GdkPixbuf* borrowed = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                   icon.height, icon.width * 4, nullptr, nullptr);
    GdkPixbuf* owned = gdk_pixbuf_copy(borrowed);
    gtk_window_set_icon(GTK_WINDOW(window_), owned);
    // The window keeps its own reference to the icon, so both local ones are given up here.
    g_object_unref(owned);
    g_object_unref(borrowed);
  }

  // The page learns that it runs in the desktop window (and so has a tray to label) before any
  // of its own scripts run.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The two null lists leave the script unrestricted by address, and TOP_FRAME keeps it out of
  // embedded frames. It is injected again on a reload, so the marker survives one.
  WebKitUserScript* marker =
      webkit_user_script_new("window.__BREVOSCRIBE_DESKTOP__ = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, marker);
  webkit_user_script_unref(marker);
  // Both properties can be set only while the view is being constructed. The view takes its own
  // reference to the content manager, which is why the local one is released right after.
  web_view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                      "is-controlled-by-automation", config.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  if (config.automation) allow_automation();
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(web_view_));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (!has_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window_), web_view_);
  gtk_widget_show(web_view_);

  // Returning TRUE stops GTK's default handling, which would destroy the window. The unary plus
  // turns the captureless lambda into the plain function pointer that G_CALLBACK casts; `this`
  // travels as the data pointer, which works because the object cannot be copied or moved.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* self = static_cast<MainWindow*>(data);
                     if (self->on_close_requested_) self->on_close_requested_();
                     return TRUE;
                   }),
                   this);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view_), url.c_str());
  // Creates the underlying GdkWindow even when the window stays hidden, so facts() has a window
  // state to read before the first show.
  gtk_widget_realize(window_);
  if (config.visible) show();
}

// Needs `web_view_` to exist, since the context is taken from it. The view is handed down through
// both signals as the data pointer, so a session asking for a web view receives the existing one.
void MainWindow::allow_automation() {
  WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(web_view_));
  webkit_web_context_set_automation_allowed(context, TRUE);
  // A session drives the one window there is: its page is already loaded at the tokened address.
  g_signal_connect(context, "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     // The application info takes effect only if it is set while this signal is
                     // being handled. The session keeps its own reference.
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, "Brevoscribe");
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer view) -> WebKitWebView* {
                                        return WEBKIT_WEB_VIEW(view);
                                      }),
                                      data);
                   }),
                   web_view_);
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    // Destroying comes first because it makes GTK drop its reference and tears down the child
    // view; the unref then gives back the constructor's reference. Unref alone would leave the
    // window alive in GTK's list.
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
}

void MainWindow::show() {
  // Each call covers a different starting state: hidden, minimised, or behind other windows.
  gtk_widget_show(window_);
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::hide() { gtk_widget_hide(window_); }

// Minimising does not clear this flag, so a minimised window still counts as visible.
bool MainWindow::visible() const { return gtk_widget_get_visible(window_) != FALSE; }

void MainWindow::set_title(const std::string& title) { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }

void MainWindow::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void MainWindow::toggle_maximize() {
  // Asks GTK for the current state, so a maximise done by the user through the desktop is toggled
  // correctly too.
  if (maximized()) {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  } else {
    gtk_window_maximize(GTK_WINDOW(window_));
  }
}

bool MainWindow::maximized() const { return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE; }

void MainWindow::focus() { gtk_window_present(GTK_WINDOW(window_)); }

void MainWindow::start_dragging() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  // Without a pointer device there is no position to drag from, and the call does nothing.
  if (pointer == nullptr) return;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Hands the move to the window system as a drag with button 1 from the pointer's root
  // coordinates. No input event is at hand here, hence GDK_CURRENT_TIME.
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
}

// The setting belongs to the whole application rather than this window. A value other than the two
// names, the empty one included, drops the override so that the desktop's own setting applies
// again.
void MainWindow::set_theme(const std::string& theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  if (theme == "dark" || theme == "light") {
    g_object_set(settings, "gtk-application-prefer-dark-theme", theme == "dark" ? TRUE : FALSE, nullptr);
  } else {
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  }
}

// Components run from 0 to 1. The colour shows wherever the page itself paints nothing.
void MainWindow::set_background_color(double red, double green, double blue, double alpha) {
  GdkRGBA color{red, green, blue, alpha};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(web_view_), &color);
}

// Attached to the view rather than the window, because the view is the widget that receives the
// drags.
void MainWindow::report_file_drops(DropEventSink sink) { attach_window_file_drop(web_view_, std::move(sink)); }

shell::WindowFacts MainWindow::facts() const {
  shell::WindowFacts facts;
  GtkWindow* window = GTK_WINDOW(window_);
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // The GdkWindow exists only once the window is realized; without one, no state flags are set and
  // minimised and fullscreen read false.
  GdkWindowState state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState(0);
  facts.visible = visible();
  facts.maximized = maximized();
  facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  facts.focused = gtk_window_is_active(window) != FALSE;
  facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  facts.decorated = gtk_window_get_decorated(window) != FALSE;
  facts.resizable = gtk_window_get_resizable(window) != FALSE;
  const char* title = gtk_window_get_title(window);
  facts.title = title != nullptr ? title : "";
  facts.scale_factor = gtk_widget_get_scale_factor(window_);
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  facts.inner_size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  facts.outer_size = facts.inner_size;
  facts.inner_position = {x, y};
  facts.outer_position = facts.inner_position;
  // Stays FALSE when there is no settings object, so the theme then reads as Light.
  gboolean dark = FALSE;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  facts.theme = dark ? shell::WindowTheme::Dark : shell::WindowTheme::Light;
  return facts;
}

}  // namespace brevo
