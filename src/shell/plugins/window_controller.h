#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace brevo::shell {

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct WindowPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

enum class WindowTheme { Light, Dark };

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Everything the page may ask about the window "main", read in one go.
struct WindowFacts {
  bool visible = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  bool fullscreen = false;
  bool decorated = false;  // the page draws its own title bar
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool enabled = true;
  bool always_on_top = false;
  std::string title;
  double scale_factor = 1.0;
  WindowSize inner_size;
  WindowSize outer_size;
  WindowPosition inner_position;
  WindowPosition outer_position;
  WindowTheme theme = WindowTheme::Light;  // the native theme in effect
  WindowPosition cursor_position;
};

// The window "main" as the page drives it. The desktop build implements it with GTK (calls may
// come from any thread: marshal to the main loop); headless runs use HeadlessWindowController.
// Errors are short texts that reach the page as the call's failure.
class WindowController {
 public:
  virtual ~WindowController() = default;

  virtual std::expected<WindowFacts, std::string> facts() = 0;

  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  // Closing the main window only hides it; the program keeps running in the tray.
  virtual std::expected<void, std::string> close() = 0;
  virtual std::expected<void, std::string> minimize() = 0;
  virtual std::expected<void, std::string> toggle_maximize() = 0;
  virtual std::expected<void, std::string> set_focus() = 0;
  // Starts a window move with the pointer (the page's drag region).
  virtual std::expected<void, std::string> start_dragging() = 0;
  // Nullopt: follow the system theme again.
  virtual std::expected<void, std::string> set_theme(std::optional<WindowTheme> theme) = 0;
  // Nullopt: the default background.
  virtual std::expected<void, std::string> set_background_color(std::optional<Rgba> color) = 0;
};

}  // namespace brevo::shell
