#include "app/startup/setup.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "app/core/process_values.h"
#include "app/diagnostics/crash_log.h"
#include "app/log/log.h"

namespace brevo {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "velmorante_lib";

void stage(std::string_view name) { log::info(kTarget, "[app][startup] stage={}", name); }

void install_gpu_fallback_notifier(const std::shared_ptr<AppInstance>& app) {
  std::weak_ptr<AppInstance> weak = app;
  set_gpu_fallback_notifier([weak] {
    auto strong = weak.lock();
    if (!strong) return;
    if (auto emitted = strong->emit("transcription://gpu-fallback", nullptr); !emitted) {
      log::warn(kTarget, "[transcribe][event] gpu_fallback_emit_failed error={}", emitted.error());
    }
  });
}

std::optional<fs::path> resource_models_folder(const AppPaths& paths) {
  std::error_code ec;
  fs::path models = paths.exe_dir / "models";
  if (!paths.exe_dir.empty() && fs::is_directory(models, ec)) return models;
  return std::nullopt;
}

}  // namespace

std::jthread start_window_show_watchdog(const std::shared_ptr<AppInstance>& app, std::chrono::milliseconds delay) {
  std::weak_ptr<AppInstance> weak = app;
  return std::jthread([weak, delay](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any sleeper;
    std::unique_lock lock(mutex);
    if (sleeper.wait_for(lock, stop, delay, [] { return false; }) || stop.stop_requested()) return;
    auto app_now = weak.lock();
    if (!app_now || app_now->window() == nullptr) return;
    auto visible = app_now->main_window_visible();
    if (visible && *visible) return;
    log::warn(kTarget, "[app][startup] window_show_fallback");
    app_now->show_main_window();
  });
}

std::expected<SetupResult, std::string> setup_app(const std::shared_ptr<AppInstance>& app, const AppContext& context) {
  (void)context;
  SetupResult result;
  stage("setup_started");

  install_gpu_fallback_notifier(app);
  stage("runtime_ready");

  stage("tray_ready");

  if (MainWindow* window = app->window()) window->set_title(std::string(kProductName));

  result.window_show_watchdog = start_window_show_watchdog(app);

  const fs::path& data_dir = app->paths().data_dir;
  if (data_dir.empty()) return std::unexpected(std::string("failed to resolve app data dir: no data folder"));
  set_owned_recordings_dir(data_dir / "recordings");

  stage("database_ready");

  std::optional<fs::path> resource_models = resource_models_folder(app->paths());
  (void)resource_models;

  stage("modules_ready");

  stage("setup_completed");
  return result;
}

}  // namespace brevo
