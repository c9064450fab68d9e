/*
 * Builds the application's modules in order of dependency and leaves them in the AppInstance's
 * managed states, while what the exit path needs goes back in SetupResult. The ONNX runtime comes
 * first, then the tray and the window watchdog, then database and settings, from which the later
 * modules are built. The history repository, the model slot and the settings manager are each
 * shared by several modules. A reported error ends set-up at once and destroys the partly filled
 * result.
 */
#include "app/startup/setup.h"
#include "app/log_channels.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "ai_content/ai_content_module.h"
#include "ai_content/byok/byok_service.h"
#include "ai_content/byok_generator.h"
#include "analytics/analytics_module.h"
#include "app/diagnostics/crash_log.h"
#include "app/startup/app_icon.h"
#include "auth/account_base_url.h"
#include "auth/token_service.h"
#include "base/core/process_values.h"
#include "base/log/log.h"
#include "base/log/thread_signal_stack.h"
#include "db/database.h"
#include "history/history_state.h"
#include "history/sqlite_history_repository.h"
#include "live_recording/session.h"
#include "mcp/mcp_commands.h"
#include "mcp/task_service_gateway.h"
#include "model/download_busy.h"
#include "model/model_module.h"
#include "model/recommendation.h"
#include "settings/settings_module.h"
#include "task/media/media_decode.h"
#include "task/task_busy.h"
#include "task/task_module.h"
#include "transcribe_core/onnx/inference_job.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/speech_library/speech_library.h"
#include "tray/tray.h"
#include "updater/updater_state.h"
#include "user/user_info_service.h"

namespace brevo {

namespace fs = std::filesystem;

namespace {

void stage(std::string_view name) { log::info(app_log::kApp, "[app][startup] stage={}", name); }

void install_gpu_fallback_notifier(const std::shared_ptr<AppInstance>& app) {
  // The notifier is installed process-wide and may outlive the application, so it holds a weak
  // pointer and does nothing once the instance is gone.
  std::weak_ptr<AppInstance> weak = app;
  set_gpu_fallback_notifier([weak] {
    auto strong = weak.lock();
    if (!strong) return;
    if (auto emitted = strong->emit("transcription://gpu-fallback", nullptr); !emitted) {
      log::warn(app_log::kApp, "[transcribe][event] gpu_fallback_emit_failed error={}", emitted.error());
    }
  });
}

std::optional<fs::path> resource_models_folder(const AppPaths& paths) {
  std::error_code ec;
  fs::path models = paths.exe_dir / "models";
  // An empty exe_dir would turn the path into the relative "models", looked up in the working
  // directory, so it is ruled out. The error_code overload keeps a failed lookup from throwing; it
  // counts as no folder.
  if (!paths.exe_dir.empty() && fs::is_directory(models, ec)) return models;
  return std::nullopt;
}

}  // namespace

std::jthread start_window_show_watchdog(const std::shared_ptr<AppHandle>& app, std::chrono::milliseconds delay) {
  // Weak, so that a sleeping watchdog does not keep the application alive during shutdown.
  std::weak_ptr<AppHandle> weak = app;
  return std::jthread([weak, delay](std::stop_token stop) {
    log::ThreadSignalStack signal_stack;
    std::mutex mutex;
    std::condition_variable_any sleeper;
    std::unique_lock lock(mutex);
    // The predicate is never true, so the wait ends either after the full delay or on a stop
    // request. Destroying the jthread requests that stop and joins, which makes shutdown wait for
    // the wake-up and not for the rest of the three seconds.
    if (sleeper.wait_for(lock, stop, delay, [] { return false; }) || stop.stop_requested()) return;
    auto app_now = weak.lock();
    if (!app_now || !app_now->has_window()) return;
    auto visible = app_now->main_window_visible();
    // Just a confirmed visible window ends the watchdog here; if visibility cannot be read, the
    // window is shown anyway.
    if (visible && *visible) return;
    log::warn(app_log::kApp, "[app][startup] window_show_fallback");
    app_now->show_main_window();
  });
}

std::expected<SetupResult, std::string> setup_app(const std::shared_ptr<AppInstance>& app, const AppContext& context) {
  SetupResult result;
  stage("setup_started");

  if (auto runtime = onnx::init_onnx_runtime(app->paths().exe_dir); !runtime) {
    return std::unexpected(runtime.error().message);
  }
  install_gpu_fallback_notifier(app);
  // Set this early so that the hook is in the result whichever later modules are built; it looks
  // the library up when called, at exit.
  result.exit_services.shutdown_speech_library = [] { transcribe::SpeechLibrary::process()->shutdown(); };
  stage("runtime_ready");

  if (app->has_window()) {
    // The tray shows the window's icon; the indicator takes it from a file.
    std::optional<fs::path> icon_file = app->paths().data_dir / "tray-icon.png";
    if (auto saved = save_icon_png(context.icon, *icon_file); !saved) {
      log::warn(app_log::kApp, "[app][startup] tray_icon_unsaved error={}", saved.error());
      // An unsaved icon is not fatal: the tray is then built without a file. A tray that cannot be
      // built does end set-up.
      icon_file.reset();
    }
    if (auto tray = tray::build_tray(app, icon_file); !tray) return std::unexpected(tray.error());
  }
  stage("tray_ready");

  if (MainWindow* window = app->window()) window->set_title(std::string(kProductName));

  // Started before the database and the modules, so the delay also covers the time they take. If
  // set-up fails later, destroying the result stops and joins this thread.
  result.window_show_watchdog = start_window_show_watchdog(app);

  const fs::path& data_dir = app->paths().data_dir;
  if (data_dir.empty()) return std::unexpected(std::string("failed to resolve app data dir: no data folder"));
  set_owned_recordings_dir(data_dir / "recordings");

  // Set-up blocks on the database like any other start-up step: nothing runs before it is ready.
  auto pool = db::init_database(data_dir);
  if (!pool) return std::unexpected("failed to initialize database: " + pool.error().message());
  stage("database_ready");

  std::optional<fs::path> resource_models = resource_models_folder(app->paths());
  settings::SettingsDefaults defaults = settings::SettingsDefaults::from_environment();
  defaults.documents_dir = app->paths().documents_dir;
  // Hardware is examined when a default model is asked for, not at this point; `shipped` is passed
  // through to the recommendation.
  defaults.recommend_default_model = [](bool shipped) {
    return model::recommend_default_model(shipped,
                                          model::HardwareFacts::of_this_machine(transcribe::SpeechLibrary::process()));
  };
  // The flag tells settings just whether a models folder lies beside the program; the path itself
  // goes to the model module further down.
  auto settings_state = settings::init_settings_module(data_dir, resource_models.has_value(), defaults);
  if (!settings_state) diagnostics::panic("failed to initialize settings manager");

  auto history_repository = history::sqlite_history_repository_new(*pool);

  const std::string account_base_url = auth::account_service_base_url();
  auto auth_state = auth::init_auth_module(data_dir, account_base_url);
  if (!auth_state) diagnostics::panic("failed to initialize auth module: " + auth_state.error().debug());
  app->states().manage(*auth_state);

  // Analytics gets copies from this one reading of the settings, so a later change to them does
  // not alter this configuration by itself.
  settings::AppSettings snapshot = settings::read_settings_snapshot(**settings_state);
  analytics::AnalyticsRuntimeConfig analytics_config;
  analytics_config.base_url = account_base_url;
  analytics_config.context.install_id = snapshot.analytics.install_id;
  analytics_config.context.app_version = context.version;
  analytics_config.enabled = snapshot.analytics.enabled;
  analytics::init_analytics(*app, std::move(analytics_config));
  std::weak_ptr<AppInstance> weak_app = app;
  // Captures the instance weakly because the result may outlive it. If it is gone, an already
  // completed future is returned, so the wait in on_exit() ends at once instead of using up its
  // time limit.
  result.exit_services.shutdown_analytics = [weak_app] {
    if (auto strong = weak_app.lock()) return analytics::shutdown_analytics(*strong);
    std::promise<void> done;
    done.set_value();
    return done.get_future();
  };

  auto user_state = user::init_user_module(data_dir);
  if (!user_state) return std::unexpected("failed to initialize user module: " + user_state.error().detail());
  app->states().manage(*user_state);

  auto model_state =
      model::init_model_module((*settings_state)->manager, resource_models, onnx::blocking_executor(app->runtime()));
  // Attached after the model module exists, and with the weak pointer, so download tracking does
  // not own the application.
  model_state->track = analytics::download_event_tracker(weak_app);

  auto decode = [](const fs::path& file, const task::DecodeProgressSink& progress) {
    return task::decode_media_to_pcm(file, progress);
  };
  // Tasks get the model module's slot, the same one live recording receives below, so both work
  // with one shared holder of the model.
  auto task_state = task::init_task_module({app, history_repository, model_state->slot, decode});

  // Agents submit and follow tasks through the same service as the window.
  // Their tool calls run on the MCP server's own threads, never on those of the page's commands.
  auto mcp_manager =
      std::make_shared<mcp::McpManager>(mcp::task_service_gateway(task_state->service), history_repository);
  // Finished before the manager is managed, so no command meets a start in progress.
  mcp::start_mcp_server_if_enabled(*(*settings_state)->manager, *mcp_manager);

  stage("modules_ready");

  // Managed after the modules above were built, so a failure up to here leaves these states
  // unregistered; auth and user were registered as soon as they were ready.
  app->states().manage(*settings_state);
  app->states().manage(std::make_shared<history::HistoryModuleState>(history::HistoryModuleState{history_repository}));
  app->states().manage(model_state);
  app->states().manage(task_state);
  app->states().manage(mcp_manager);
  // What an unattended restart after an update waits for; a live recording registers its own
  // when it first starts.
  busy_registry(app->states())->add(std::make_shared<model::ModelDownloadBusy>(model_state->service));
  busy_registry(app->states())->add(std::make_shared<task::TaskBusy>(task_state));
  app->states().manage(updater::init_updater_module(app->paths()));
  auto byok_service =
      std::make_shared<byok::ByokService>((*settings_state)->manager, byok::make_secret_service_store());
  // The same service is managed for commands and handed to the generator factory below, so both
  // use one settings manager and one secret store.
  app->states().manage(byok_service);
  app->states().manage(ai_content::init_ai_content_module(
      app,
      {history_repository, *pool, ai_content::byok_generator_factory(byok_service), *auth_state, account_base_url}));

  // Once per start: whether a usable sign-in is stored (an unreadable one counts as none).
  auto logged_in = auth::has_access_token(**auth_state);
  // Must follow init_analytics() above. A failed token lookup and a missing token are both
  // reported as not signed in.
  analytics::track_analytics_event(*app, analytics::AppOpen{logged_in && *logged_in});

  // One board serves the recording module and the exit hook. The hook owns a share of it, so
  // on_exit_requested() can still ask it about a session whatever has become of the managed state.
  auto recording_board = std::make_shared<live_recording::LiveRecordingBoard>(app);
  app->states().manage(std::make_shared<live_recording::LiveRecordingModuleState>(
      data_dir, recording_board, model_state->slot, (*settings_state)->manager, history_repository));
  result.exit_services.live_recording_active = [recording_board]() -> std::optional<bool> {
    return recording_board->has_session();
  };

  stage("setup_completed");
  return result;
}

}  // namespace brevo
