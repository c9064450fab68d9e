#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include "app/startup/app_instance.h"

namespace brevo {

// What the exit path needs of modules that may not be part of this build; empty hooks are skipped.
struct ExitServices {
  // Whether a live recording holds a session; nullopt while its state is not managed.
  std::function<std::optional<bool>()> live_recording_active;
  // Completes when the analytics worker has sent what is queued.
  std::function<std::future<void>()> shutdown_analytics;
  // Closes the speech library; waits for it without a limit.
  std::function<void()> shutdown_speech_library;
};

inline constexpr std::chrono::seconds kExitFlushLimit{2};

// The window's close button: hide instead of closing.
void on_main_window_close_requested(AppInstance& app);

// An exit was asked for: false holds it back (a live recording runs) after showing the window
// and asking the page to finish the recording.
bool on_exit_requested(AppInstance& app, const ExitServices& services);

// The event loop has ended: flush analytics for at most two seconds, then close the speech library.
void on_exit(const ExitServices& services, std::chrono::milliseconds flush_limit = kExitFlushLimit);

}  // namespace brevo
