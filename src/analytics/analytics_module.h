#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "analytics/analytics_runtime.h"
#include "base/core/app_handle.h"

namespace brevo::analytics {

// The analytics module's managed state: the one runtime, also managed as the intake that
// every module reports to.
struct AnalyticsModuleState {
  static constexpr std::string_view kStateName = "AnalyticsModuleState";
  std::shared_ptr<AnalyticsRuntime> runtime;
};

// Starts the runtime once per application (a second call changes nothing).
void init_analytics(AppHandle& app, AnalyticsRuntimeConfig config);

// For modules that report by event name and properties (the model downloads): the download
// events become their analytics events; other names are ignored. Holds the application weakly.
std::function<void(std::string_view, const nlohmann::json&)> download_event_tracker(std::weak_ptr<AppHandle> app);

// Asks the runtime to send what it holds; ready at once when there is no runtime.
std::future<void> shutdown_analytics(AppHandle& app);

}  // namespace brevo::analytics
