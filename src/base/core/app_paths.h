#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brevo {

inline constexpr std::string_view kAppIdentifier = "com.brevoscribe";
inline constexpr std::string_view kAppVersion = "0.4.4";
inline constexpr std::string_view kProductName = "Brevoscribe";
// The code package's name: the log file is named after it.
inline constexpr std::string_view kPackageName = "velmorante";

// The per-user folders, resolved from the XDG variables with their defaults.
struct AppPaths {
  std::filesystem::path data_dir;       // $XDG_DATA_HOME/com.brevoscribe
  std::filesystem::path log_dir;        // $XDG_STATE_HOME/com.brevoscribe/logs
  std::filesystem::path config_home;    // $XDG_CONFIG_HOME
  std::filesystem::path documents_dir;  // XDG DOCUMENTS user dir
  std::filesystem::path exe_dir;        // the application folder

  static std::expected<AppPaths, std::string> resolve();
};

std::expected<std::filesystem::path, std::string> executable_path();
std::expected<std::filesystem::path, std::string> home_dir();
std::expected<std::filesystem::path, std::string> xdg_data_home();
std::expected<std::filesystem::path, std::string> xdg_state_home();
std::expected<std::filesystem::path, std::string> xdg_config_home();
// The DOCUMENTS entry of user-dirs.dirs, else ~/Documents.
std::expected<std::filesystem::path, std::string> xdg_documents_dir();

}  // namespace brevo
