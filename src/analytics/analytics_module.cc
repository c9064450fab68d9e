#include "analytics/analytics_module.h"

namespace brevo::analytics {

void init_analytics(AppHandle& app, AnalyticsRuntimeConfig config) {
  if (app.states().get<AnalyticsModuleState>()) return;
  auto runtime = std::make_shared<AnalyticsRuntime>(std::move(config));
  if (!app.states().manage(std::make_shared<AnalyticsModuleState>(AnalyticsModuleState{runtime}))) return;
  app.states().manage(std::static_pointer_cast<AnalyticsIntake>(runtime));
}

std::future<void> shutdown_analytics(AppHandle& app) {
  if (auto state = app.states().get<AnalyticsModuleState>()) return state->runtime->shutdown();
  std::promise<void> done;
  done.set_value();
  return done.get_future();
}

}  // namespace brevo::analytics
