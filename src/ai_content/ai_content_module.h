#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ai_content/generation_service.h"
#include "base/core/app_handle.h"

namespace brevo::auth {
struct AuthModuleState;
}

namespace brevo::ai_content {

// Tells the front end to fetch a transcript's state again; a failed emission is only logged.
void emit_ai_content_changed(AppHandle& app, const std::string& task_id);

struct AiContentSetup {
  std::shared_ptr<history::HistoryRepository> history;
  std::shared_ptr<db::Pool> pool;
  ByokGeneratorFactory byok_factory;  // empty until the user-key providers are part of the build
  std::shared_ptr<auth::AuthModuleState> auth;
  std::string account_base_url;
};

// The service, its change events and runs bound to the application, which it does not keep alive.
std::shared_ptr<AiContentService> init_ai_content_module(const std::shared_ptr<AppHandle>& app, AiContentSetup setup);

}  // namespace brevo::ai_content
