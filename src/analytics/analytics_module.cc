/*
 * Connects one AnalyticsRuntime to the application's managed states and to the callers that start,
 * feed and stop it. The tracker turns event names into typed events, while shutdown looks the
 * runtime up again by its module state.
 */
#include "analytics/analytics_module.h"

namespace brevo::analytics {

void init_analytics(AppHandle& app, AnalyticsRuntimeConfig config) {
  if (app.states().get<AnalyticsModuleState>()) return;
  auto runtime = std::make_shared<AnalyticsRuntime>(std::move(config));
  // A refused registration returns before the intake is registered, so the two entries cannot
  // refer to different runtimes.
  if (!app.states().manage(std::make_shared<AnalyticsModuleState>(AnalyticsModuleState{runtime}))) return;
  app.states().manage(std::static_pointer_cast<AnalyticsIntake>(runtime));
}

std::function<void(std::string_view, const nlohmann::json&)> download_event_tracker(std::weak_ptr<AppHandle> app) {
  return [app = std::move(app)](std::string_view event, const nlohmann::json& properties) {
    auto strong = app.lock();
    if (!strong) return;
    if (event == "model_download_start") {
      track_analytics_event(*strong, ModelDownloadStart{});
    } else if (event == "model_download_done") {
      track_analytics_event(*strong, ModelDownloadDone{});
    } else if (event == "model_download_fail") {
      auto code = properties.find("error_code");
      // A failure without a string error_code is dropped whole.
      if (code != properties.end() && code->is_string()) track_analytics_event(*strong, ModelDownloadFail{*code});
    }
  };
}

std::future<void> shutdown_analytics(AppHandle& app) {
  if (auto state = app.states().get<AnalyticsModuleState>()) return state->runtime->shutdown();
  // The future keeps its ready state after this local promise is gone.
  std::promise<void> done;
  done.set_value();
  return done.get_future();
}

}  // namespace brevo::analytics
