#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace brevo {

// The default window icon compiled into the program: 32 x 32 pixels, 8-bit RGBA.
struct WindowIcon {
  int width = 32;
  int height = 32;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

const WindowIcon& default_window_icon();

// Writes the icon as a PNG file (the tray takes its icon from a file).
std::expected<void, std::string> save_icon_png(const WindowIcon& icon, const std::filesystem::path& file);

}  // namespace brevo
