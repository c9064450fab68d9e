/*
 * Works out the program's folders from the environment, the user's XDG settings and the running
 * executable. AppPaths::resolve gathers them and stops at the first failure, so a caller gets a
 * complete set or an error. Nothing is created on disk here.
 */
#include "base/core/app_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace brevo {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> executable_path() {
  std::error_code ec;
  // The kernel's link names the running binary whatever the working directory or argv[0].
  fs::path path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return path;
}

std::expected<fs::path, std::string> home_dir() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::unexpected(std::string("HOME is not set"));
  return fs::path(home);
}

namespace {

// An XDG variable counts only when it holds an absolute path.
std::expected<fs::path, std::string> xdg_dir(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // Unset, empty and relative values fall through to HOME, which is not read when the variable is
  // usable.
  if (value != nullptr && *value == '/') return fs::path(value);
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / fallback;
}

}  // namespace

std::expected<fs::path, std::string> xdg_data_home() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }
std::expected<fs::path, std::string> xdg_state_home() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }
std::expected<fs::path, std::string> xdg_config_home() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::expected<fs::path, std::string> xdg_documents_dir() {
  // Read first and required, so AppPaths::resolve needs HOME even when the XDG variables are set.
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  auto config = xdg_config_home();
  // The settings file is optional: if it cannot be opened, no line is read and the default below
  // applies.
  if (config) {
    std::ifstream dirs(*config / "user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
      constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
      // The line must match exactly, so indented lines, comments and text after the closing quote
      // are skipped.
      if (!line.starts_with(key) || !line.ends_with('"')) continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      // "$HOME/Docs" gives "Docs" under the home folder. The slash is cut as well, because joining
      // an absolute path would discard the home part. A value in neither accepted form is passed
      // over and the search goes on.
      if (value.starts_with("$HOME/")) return *home / value.substr(6);
      if (value.starts_with('/')) return fs::path(value);
    }
  }
  return *home / "Documents";
}

std::expected<AppPaths, std::string> AppPaths::resolve() {
  AppPaths paths;
  auto data = xdg_data_home();
  if (!data) return std::unexpected(data.error());
  paths.data_dir = *data / kAppIdentifier;
  auto state = xdg_state_home();
  if (!state) return std::unexpected(state.error());
  paths.log_dir = *state / kAppIdentifier / "logs";
  auto config = xdg_config_home();
  if (!config) return std::unexpected(config.error());
  paths.config_home = *config;
  auto documents = xdg_documents_dir();
  if (!documents) return std::unexpected(documents.error());
  paths.documents_dir = *documents;
  auto exe = executable_path();
  if (!exe) return std::unexpected(exe.error());
  paths.exe_dir = exe->parent_path();
  return paths;
}

}  // namespace brevo
