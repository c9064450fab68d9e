/*
 * Draws the window icon pixel by pixel and can save an icon as a PNG. The drawing happens once, on
 * first request, and later callers share that result.
 */
#include "app/startup/app_icon.h"
#include "base/io/private_folders.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace brevo {

namespace {

// A rounded teal square with five white level bars: drawn in code so the program carries no
// image file of its own.
WindowIcon draw_icon() {
  WindowIcon icon;
  icon.rgba.assign(static_cast<std::size_t>(icon.width * icon.height * 4), 0);
  constexpr double kRadius = 7.0;
  const int bars[5][2] = {{7, 12}, {12, 8}, {16, 4}, {20, 9}, {25, 13}};  // centre x, top y
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      // Clamping finds the nearest point of the inner square, so distance matters only near the
      // corners. Pixel (0,0) has its centre at 0.5 and clamps to 7: hypot(6.5, 6.5) - 7 is about
      // 2.19, giving coverage 0. A value within half a pixel of the edge gives partial alpha.
      double cx = std::clamp(x + 0.5, kRadius, icon.width - kRadius);
      double cy = std::clamp(y + 0.5, kRadius, icon.height - kRadius);
      double outside = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - kRadius;
      double coverage = std::clamp(0.5 - outside, 0.0, 1.0);
      auto* pixel = &icon.rgba[static_cast<std::size_t>((y * icon.width + x) * 4)];
      double shade = static_cast<double>(y) / icon.height;
      pixel[0] = static_cast<std::uint8_t>(20 + 20 * shade);
      pixel[1] = static_cast<std::uint8_t>(150 - 40 * shade);
      pixel[2] = static_cast<std::uint8_t>(160 - 30 * shade);
      pixel[3] = static_cast<std::uint8_t>(255 * coverage);
      for (const auto& bar : bars) {
        // Each bar is three pixels wide and mirrored about the middle: {7, 12} fills x 6 to 8 and
        // y 12 to 20. Alpha keeps the value set above.
        if (std::abs(x - bar[0]) <= 1 && y >= bar[1] && y <= icon.height - bar[1]) {
          pixel[0] = pixel[1] = pixel[2] = 255;
        }
      }
    }
  }
  return icon;
}

}  // namespace

const WindowIcon& default_window_icon() {
  static const WindowIcon icon = draw_icon();
  return icon;
}

std::expected<void, std::string> save_icon_png(const WindowIcon& icon, const std::filesystem::path& file) {
  (void)io::make_folders(file.parent_path());  // a failure shows in the save's own error
  // The pixbuf borrows the icon's bytes without copying, so the icon must outlive it; with no
  // destroy callback, nothing here frees them.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                               icon.width * 4, nullptr, nullptr);
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (saved && io::inside_private_folder(file)) ::chmod(file.c_str(), 0600);
  if (!saved) {
    std::string message = error != nullptr ? error->message : "cannot save icon";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(message);
  }
  return {};
}

}  // namespace brevo
