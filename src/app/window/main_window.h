#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/window/window_file_drop.h"
#include "shell/plugins/window_controller.h"

typedef struct _GtkWidget GtkWidget;

namespace brevo {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  int width = 1000;
  int height = 700;
  bool visible = false;
  bool decorations = false;
  // Lets a WebDriver session drive the page (end-to-end tests of the real window). Never on by
  // default: the program turns it on only when the environment asks for it.
  bool automation = false;
};

struct WindowIcon;

// The desktop window: a frameless GTK window holding the web view of the page. All methods
// run on the GTK main thread.
class MainWindow {
 public:
  // `on_close_requested` is called instead of closing (the window only hides).
  MainWindow(const WindowConfig& config, const WindowIcon& icon, const std::string& url,
             std::function<void()> on_close_requested);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void show();  // show, unminimise and focus
  void hide();
  bool visible() const;
  void set_title(const std::string& title);
  void minimize();
  void toggle_maximize();
  bool maximized() const;
  void focus();
  void start_dragging();
  // "light", "dark" or empty for the system's choice.
  void set_theme(const std::string& theme);
  void set_background_color(double red, double green, double blue, double alpha);
  shell::WindowFacts facts() const;
  // Files and folders dragged onto the window are reported through `sink` instead of the page.
  void report_file_drops(DropEventSink sink);

 private:
  void allow_automation();

  GtkWidget* window_ = nullptr;
  GtkWidget* web_view_ = nullptr;
  std::function<void()> on_close_requested_;
};

}  // namespace brevo
