#pragma once

#include <mutex>

#include "shell/plugins/window_controller.h"

namespace brevo::shell {

// The window of a run without a display: nothing is drawn, but the state the page sets is kept
// so it reads back what it did (visible after show, maximised after toggle, and so on).
class HeadlessWindowController : public WindowController {
 public:
  HeadlessWindowController();

  std::expected<WindowFacts, std::string> facts() override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> close() override;
  std::expected<void, std::string> minimize() override;
  std::expected<void, std::string> toggle_maximize() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> start_dragging() override;
  std::expected<void, std::string> set_theme(std::optional<WindowTheme> theme) override;
  std::expected<void, std::string> set_background_color(std::optional<Rgba> color) override;

 private:
  std::mutex mutex_;
  WindowFacts facts_;
  std::optional<Rgba> background_;
};

}  // namespace brevo::shell
