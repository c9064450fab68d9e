#include "tray/tray.h"
#include "tray/log_channels.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <memory>

#include <filesystem>

#include "base/error/system_error.h"
#include "base/log/log.h"

namespace brevo::tray {

namespace {

constexpr const char* kIndicatorId = "com.brevoscribe";
constexpr const char* kTooltip = "Brevoscribe";
constexpr const char* kFallbackIconName = "audio-input-microphone";

// What one menu item's handler needs. The handle is weak: the application owns the states that
// own these items, so a strong reference would keep it alive for ever.
struct MenuChoice {
  std::weak_ptr<AppHandle> app;
  std::string id;
};

void on_item_activated(GtkMenuItem*, gpointer data) {
  auto* choice = static_cast<MenuChoice*>(data);
  if (auto app = choice->app.lock()) on_tray_menu_event(*app, choice->id);
}

void delete_choice(gpointer data, GClosure*) { std::unique_ptr<MenuChoice>(static_cast<MenuChoice*>(data)); }

void on_connection_changed(AppIndicator*, gboolean connected, gpointer) {
  if (connected) {
    log::info(logs::kTray, "[app][tray] host_connected");
  } else {
    log::warn(logs::kTray, "[app][tray] host_unavailable reason=no_status_notifier_host");
  }
}

GtkWidget* make_item(const char* label, std::string_view id, const std::shared_ptr<AppHandle>& app) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  // GLib owns the choice from here and frees it through delete_choice.
  auto* choice = std::make_unique<MenuChoice>(MenuChoice{app, std::string(id)}).release();
  g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activated), choice, delete_choice, GConnectFlags(0));
  gtk_widget_show(item);
  return item;
}

std::string icon_for(const AppHandle& app, const std::optional<std::filesystem::path>& icon_file) {
  std::error_code ec;
  if (icon_file && std::filesystem::is_regular_file(*icon_file, ec)) return icon_file->string();
  auto icon = app.paths().exe_dir / "icons" / "brevoscribe.png";
  if (!app.paths().exe_dir.empty() && std::filesystem::is_regular_file(icon, ec)) return icon.string();
  return kFallbackIconName;
}

struct Relabel {
  GtkWidget* main_item;
  GtkWidget* quit_item;
  std::string main_text;
  std::string quit_text;
};

gboolean apply_relabel(gpointer data) {
  auto* relabel = static_cast<Relabel*>(data);
  gtk_menu_item_set_label(GTK_MENU_ITEM(relabel->main_item), relabel->main_text.c_str());
  gtk_menu_item_set_label(GTK_MENU_ITEM(relabel->quit_item), relabel->quit_text.c_str());
  return G_SOURCE_REMOVE;
}

void free_relabel(gpointer data) {
  std::unique_ptr<Relabel> relabel(static_cast<Relabel*>(data));
  g_object_unref(relabel->main_item);
  g_object_unref(relabel->quit_item);
}

}  // namespace

struct TrayMenuItems::Handles {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkWidget* main_item = nullptr;
  GtkWidget* quit_item = nullptr;

  ~Handles() {
    if (main_item) g_object_unref(main_item);
    if (quit_item) g_object_unref(quit_item);
    if (indicator) g_object_unref(indicator);
    if (menu) g_object_unref(menu);
  }
};

namespace {

// The indicator waiting for the session bus; the handles are weak so a tray dropped meanwhile is
// not brought back.
struct PendingIndicator {
  std::weak_ptr<TrayMenuItems::Handles> handles;
  std::string icon;
};

void attach_indicator(TrayMenuItems::Handles& handles, const std::string& icon) {
  handles.indicator = app_indicator_new(kIndicatorId, icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (handles.indicator == nullptr) {
    log::warn(logs::kTray, "[app][tray] host_unavailable reason=indicator_not_created");
    return;
  }
  app_indicator_set_title(handles.indicator, kTooltip);
  g_signal_connect(handles.indicator, "connection-changed", G_CALLBACK(on_connection_changed), nullptr);
  app_indicator_set_menu(handles.indicator, GTK_MENU(handles.menu));
  app_indicator_set_status(handles.indicator, APP_INDICATOR_STATUS_ACTIVE);
}

// The indicator library asks for the session bus and, separately, watches for the tray host. When
// the host's answer comes before the bus, it never registers the item. With the process's bus
// already connected, the bus always comes first; it is awaited here rather than blocked on, so a
// session bus that never answers cannot hold the window's thread.
void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingIndicator> pending(static_cast<PendingIndicator*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (bus == nullptr) {
    log::warn(logs::kTray, "[app][tray] host_unavailable reason=no_session_bus error={}",
              error != nullptr ? error->message : "unknown");
    if (error != nullptr) g_error_free(error);
    return;
  }
  // GIO keeps the process's connection; the indicator's own lookups now find it ready.
  g_object_unref(bus);
  if (auto handles = pending->handles.lock()) attach_indicator(*handles, pending->icon);
}

}  // namespace

std::expected<void, std::string> build_tray(std::shared_ptr<AppHandle> app,
                                            const std::optional<std::filesystem::path>& icon_file) {
  if (!app->has_window()) {
    log::info(logs::kTray, "[app][tray] skipped reason=headless");
    return {};
  }
  auto handles = std::make_shared<TrayMenuItems::Handles>();
  handles->main_item = GTK_WIDGET(g_object_ref(make_item("Main window", kMainWindowItemId, app)));
  handles->quit_item = GTK_WIDGET(g_object_ref(make_item("Quit", kQuitItemId, app)));
  handles->menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
  gtk_menu_shell_append(GTK_MENU_SHELL(handles->menu), handles->main_item);
  gtk_menu_shell_append(GTK_MENU_SHELL(handles->menu), handles->quit_item);

  std::string icon = icon_for(*app, icon_file);
  // GIO owns the pending indicator from here and hands it to on_session_bus.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus,
            std::make_unique<PendingIndicator>(PendingIndicator{handles, icon}).release());

  app->states().manage(std::make_shared<TrayMenuItems>(TrayMenuItems{std::move(handles)}));
  log::info(logs::kTray, "[app][tray] built icon={}", icon);
  return {};
}

void on_tray_menu_event(AppHandle& app, std::string_view id) {
  if (id == kQuitItemId) {
    app.request_exit(0);
  } else if (id == kMainWindowItemId) {
    app.show_main_window();
  }
}

std::expected<void, AppError> set_tray_labels(std::string main_window, std::string quit, const TrayMenuItems& items) {
  if (!items.handles || !items.handles->main_item || !items.handles->quit_item) {
    return std::unexpected(SystemError::internal("tray menu items are missing"));
  }
  // GLib owns the relabel request from here and frees it through free_relabel.
  auto* relabel = std::make_unique<Relabel>(Relabel{GTK_WIDGET(g_object_ref(items.handles->main_item)),
                                                    GTK_WIDGET(g_object_ref(items.handles->quit_item)),
                                                    std::move(main_window), std::move(quit)})
                      .release();
  // Runs at once on the GTK main thread, otherwise as soon as the event loop takes it.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, apply_relabel, relabel, free_relabel);
  return {};
}

}  // namespace brevo::tray
