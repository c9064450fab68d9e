/*
 * Decides what happens when the window is closed, an exit is requested and the loop has ended,
 * asking other modules through hooks.
 */
#include "app/startup/run_events.h"
#include "app/log_channels.h"

#include "base/log/log.h"

namespace brevo {

namespace {}

void on_main_window_close_requested(AppInstance& app) {
  if (auto hidden = app.hide_main_window(); !hidden) log::warn(app_log::kApp, "隐藏主窗口失败: {}", hidden.error());
}

bool on_exit_requested(AppInstance& app, const ExitServices& services) {
  if (!services.live_recording_active) return true;
  std::optional<bool> active = services.live_recording_active();
  // Just a definite true holds the exit; a missing hook, nullopt and false let it go on.
  if (!active || !*active) return true;
  log::info(app_log::kApp, "[recording][event] exit_held");
  app.show_main_window();
  if (auto emitted = app.emit("recording://exit-requested", nullptr); !emitted) {
    log::warn(app_log::kApp, "[recording][event] emit_failed error={}", emitted.error());
  }
  return false;
}

void on_exit(const ExitServices& services, std::chrono::milliseconds flush_limit) {
  if (services.shutdown_analytics) {
    auto done = services.shutdown_analytics();
    // Waiting on a future without shared state is undefined, hence valid(). A timeout is logged
    // and the speech library is closed all the same.
    if (done.valid() && done.wait_for(flush_limit) != std::future_status::ready) {
      log::warn(app_log::kApp, "[analytics][worker] exit_flush_timeout");
    }
  }
  if (services.shutdown_speech_library) services.shutdown_speech_library();
}

}  // namespace brevo
