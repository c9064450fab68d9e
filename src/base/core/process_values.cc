/*
 * Holds process-wide values in one function-local static behind a single mutex, where a setter
 * returns false once its value is present.
 */
#include "base/core/process_values.h"

#include <mutex>

namespace brevo {

namespace {

struct ProcessValues {
  std::mutex mutex;
  std::optional<std::filesystem::path> recordings_dir;
  GpuFallbackNotifier notifier;
  bool gpu_fallback_told = false;
};

ProcessValues& values() {
  static ProcessValues instance;
  return instance;
}

}  // namespace

bool set_owned_recordings_dir(std::filesystem::path dir) {
  std::lock_guard lock(values().mutex);
  if (values().recordings_dir) return false;
  values().recordings_dir = std::move(dir);
  return true;
}

std::optional<std::filesystem::path> owned_recordings_dir() {
  std::lock_guard lock(values().mutex);
  return values().recordings_dir;
}

bool set_gpu_fallback_notifier(GpuFallbackNotifier notifier) {
  std::lock_guard lock(values().mutex);
  if (values().notifier) return false;
  values().notifier = std::move(notifier);
  return true;
}

void notify_gpu_fallback_once() {
  GpuFallbackNotifier notifier;
  {
    std::lock_guard lock(values().mutex);
    // Without a notifier the flag stays false, so a call made before set-up does not use up the
    // one notification.
    if (values().gpu_fallback_told || !values().notifier) return;
    values().gpu_fallback_told = true;
    notifier = values().notifier;
  }
  // Runs on a copy after the lock is released, so a notifier that calls these functions again
  // cannot deadlock on the mutex.
  notifier();
}

}  // namespace brevo
