#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace brevo {
class AppHandle;
}

namespace brevo::settings::general {

// Start at login as an XDG autostart entry. The registration counts as present when the entry
// exists, starts this executable and is not switched off (Hidden=true or
// X-GNOME-Autostart-enabled=false). Failures carry the system's text.
class XdgAutostart {
 public:
  XdgAutostart(std::filesystem::path entry_file, std::filesystem::path executable)
      : entry_file_(std::move(entry_file)), executable_(std::move(executable)) {}

  // $XDG_CONFIG_HOME/autostart/com.brevoscribe.desktop starting the running executable.
  static XdgAutostart for_app(const AppHandle& app);

  // Writes the entry (replacing any earlier one) through a temporary file and a rename.
  std::expected<void, std::string> enable() const;
  // Removes the entry; fails when there is none.
  std::expected<void, std::string> disable() const;
  std::expected<bool, std::string> is_enabled() const;

  const std::filesystem::path& entry_file() const { return entry_file_; }

 private:
  std::filesystem::path entry_file_;
  std::filesystem::path executable_;
};

// The Exec value that starts `executable`: always quoted, with the escapes the desktop entry
// format asks for; and its inverse for the first argument of an Exec value.
std::string desktop_exec_value(const std::string& executable);
std::string desktop_exec_program(const std::string& exec_value);

}  // namespace brevo::settings::general
