#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/core/app_handle.h"
#include "base/error/app_error.h"

namespace brevo::tray {

// The longest menu text the tray takes: a translated "Main window" is a few words in any language;
// a longer text only widens the menu past the screen.
inline constexpr std::size_t kMaxTrayLabelBytes = 256;

// Menu item ids, in menu order.
inline constexpr std::string_view kMainWindowItemId = "main_window";
inline constexpr std::string_view kQuitItemId = "quit";

// The tray's managed state: the two menu items, kept so their texts can be changed later.
struct TrayMenuItems {
  static constexpr std::string_view kStateName = "TrayMenuItems";
  struct Handles;  // the GTK objects; owned here, touched only on the GTK main thread
  std::shared_ptr<Handles> handles;
};

// Builds the StatusNotifierItem with its two-item menu ("Main window", "Quit") and manages
// TrayMenuItems. Call on the GTK main thread after GTK is initialised. Without a window (headless)
// nothing is built. The item is handed to the tray host once the session bus is connected, without
// waiting for it here; without a bus or a tray host the fact is logged and the program goes on.
// `icon_file`, when given, is the application's window icon saved as an image file.
std::expected<void, std::string> build_tray(std::shared_ptr<AppHandle> app,
                                            const std::optional<std::filesystem::path>& icon_file = std::nullopt);

// What a menu choice does: "quit" asks to exit with code 0, "main_window" shows the main window,
// anything else is ignored.
void on_tray_menu_event(AppHandle& app, std::string_view id);

// Relabels the two items (texts set as given, empty ones too). The change is carried to the GTK
// main thread; called there, it applies at once.
std::expected<void, AppError> set_tray_labels(std::string main_window, std::string quit, const TrayMenuItems& items);

}  // namespace brevo::tray
