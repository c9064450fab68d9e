/*
 * Simulates a window by changing flags in one stored record that facts() hands out. The methods
 * that touch this state take the mutex, so calls may come from several threads. Changes that
 * belong together, such as hiding and losing focus, are made under one lock, so no snapshot shows
 * half of them.
 */
#include "shell/plugins/headless_window_controller.h"

namespace brevo::shell {

HeadlessWindowController::HeadlessWindowController() {
  facts_.title = "Ordivane";
  facts_.inner_size = {1000, 700};
  // Same as the inner size, as there is no frame to add.
  facts_.outer_size = {1000, 700};
}

std::expected<WindowFacts, std::string> HeadlessWindowController::facts() {
  std::lock_guard lock(mutex_);
  return facts_;
}

std::expected<void, std::string> HeadlessWindowController::show() {
  std::lock_guard lock(mutex_);
  facts_.visible = true;
  facts_.minimized = false;
  return {};
}

std::expected<void, std::string> HeadlessWindowController::hide() {
  std::lock_guard lock(mutex_);
  facts_.visible = false;
  facts_.focused = false;
  return {};
}

// Takes no lock of its own: hide() locks the mutex, and locking it twice on one thread would
// deadlock. The window can be shown again afterwards.
std::expected<void, std::string> HeadlessWindowController::close() { return hide(); }

std::expected<void, std::string> HeadlessWindowController::minimize() {
  std::lock_guard lock(mutex_);
  facts_.minimized = true;
  facts_.focused = false;
  return {};
}

std::expected<void, std::string> HeadlessWindowController::toggle_maximize() {
  std::lock_guard lock(mutex_);
  facts_.maximized = !facts_.maximized;
  return {};
}

std::expected<void, std::string> HeadlessWindowController::set_focus() {
  std::lock_guard lock(mutex_);
  // A hidden window stays unfocused, yet the call succeeds.
  facts_.focused = facts_.visible;
  return {};
}

std::expected<void, std::string> HeadlessWindowController::start_dragging() { return {}; }

std::expected<void, std::string> HeadlessWindowController::set_theme(std::optional<WindowTheme> theme) {
  std::lock_guard lock(mutex_);
  // The record needs a definite theme, so a cleared one reads back as light.
  facts_.theme = theme.value_or(WindowTheme::Light);
  return {};
}

std::expected<void, std::string> HeadlessWindowController::set_background_color(std::optional<Rgba> color) {
  std::lock_guard lock(mutex_);
  background_ = color;
  return {};
}

}  // namespace brevo::shell
