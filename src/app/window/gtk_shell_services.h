/*
 * Adapts the shell's window, dialog and clipboard interfaces to the running GTK application. Each
 * adapter shares ownership of the application object, so that object lives at least as long as any
 * adapter made from it. Window and clipboard calls hand back their outcome at once, with a text as
 * the error. Dialog calls return nothing and answer through a callback.
 */
#pragma once

#include <memory>

#include "app/startup/app_instance.h"
#include "shell/plugins/desktop_services.h"
#include "shell/plugins/window_controller.h"

namespace brevo {

// The page's window commands on the GTK window; every call is carried out on the main thread.
class GtkWindowController final : public shell::WindowController {
 public:
  explicit GtkWindowController(std::shared_ptr<AppInstance> app) : app_(std::move(app)) {}

  std::expected<shell::WindowFacts, std::string> facts() override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> close() override;
  std::expected<void, std::string> minimize() override;
  std::expected<void, std::string> toggle_maximize() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> start_dragging() override;
  std::expected<void, std::string> set_theme(std::optional<shell::WindowTheme> theme) override;
  std::expected<void, std::string> set_background_color(std::optional<shell::Rgba> color) override;

 private:
  // A template, so its body must be visible wherever it is instantiated; being private, it serves
  // the commands above.
  template <class F>
  std::expected<void, std::string> with_window(F work);
  std::shared_ptr<AppInstance> app_;
};

// GTK's native file and message dialogs, shown over the main window.
class GtkDialogProvider final : public shell::DialogProvider {
 public:
  explicit GtkDialogProvider(std::shared_ptr<AppInstance> app) : app_(std::move(app)) {}
  // Returns void, so the chosen paths, or the lack of them, can reach the caller only through
  // `done`.
  void open(shell::OpenDialogOptions options, PathsDone done) override;
  void save(shell::SaveDialogOptions options, PathDone done) override;
  void message(shell::MessageDialogOptions options, LabelDone done) override;

 private:
  std::shared_ptr<AppInstance> app_;
};

class GtkClipboardProvider final : public shell::ClipboardProvider {
 public:
  explicit GtkClipboardProvider(std::shared_ptr<AppInstance> app) : app_(std::move(app)) {}
  std::expected<void, std::string> write_text(const std::string& text) override;

 private:
  std::shared_ptr<AppInstance> app_;
};

}  // namespace brevo
