/*
 * Wires the AI content service to its application: callbacks carry change events and generation
 * runs to the app through a weak pointer, and an official client is attached when auth state is
 * supplied.
 */
#include "ai_content/ai_content_module.h"

#include "ai_content/log_channels.h"
#include "ai_content/official_stream.h"

namespace brevo::ai_content {

void emit_ai_content_changed(AppHandle& app, const std::string& task_id) {
  auto emitted = app.emit("ai-content://changed", nlohmann::json{{"task_id", task_id}});
  if (!emitted) log::warn(logs::kEvents, "[ai][event] emit_failed task_id={}", task_id);
}

std::shared_ptr<AiContentService> init_ai_content_module(const std::shared_ptr<AppHandle>& app, AiContentSetup setup) {
  std::weak_ptr<AppHandle> weak = app;
  AiContentDeps deps;
  deps.history = std::move(setup.history);
  deps.pool = std::move(setup.pool);
  deps.byok_factory = std::move(setup.byok_factory);
  // Once the application is gone the lock yields null and the event is dropped, so a late run
  // cannot touch a destroyed handle.
  deps.notify = [weak](const std::string& task_id) {
    if (auto strong = weak.lock()) emit_ai_content_changed(*strong, task_id);
  };
  // A run holds its thread for the whole stream, so it goes to the blocking pool.
  deps.spawn = [weak](std::function<void()> task) {
    if (auto strong = weak.lock()) (void)strong->runtime().run_blocking(std::move(task));
  };
  auto service = AiContentService::create(std::move(deps));
  if (setup.auth) {
    auto official = build_official_client(setup.account_base_url, setup.auth);
    // Without a client the service is still returned.
    if (official) service->set_official_client(std::move(official));
  }
  return service;
}

}  // namespace brevo::ai_content
