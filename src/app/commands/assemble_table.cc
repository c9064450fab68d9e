/*
 * Builds the application's command table by passing one table through the register function of
 * each module in turn. The functions add their rows to the shared table, and the finished table is
 * returned for reading.
 */
#include "ai_content/ai_content_rows.h"
#include "ai_content/byok/byok_rows.h"
#include "analytics/analytics_rows.h"
#include "app/commands/register.h"
#include "app/dispatch/dispatcher.h"
#include "auth/auth_rows.h"
#include "history/history_rows.h"
#include "live_recording/live_recording_rows.h"
#include "mcp/mcp_rows.h"
#include "model/model_rows.h"
#include "settings/general/general_settings_rows.h"
#include "settings/settings_rows.h"
#include "settings/software_update/software_update_rows.h"
#include "task/task_rows.h"
#include "transcribe_core/transcribe_core_rows.h"
#include "tray/tray_rows.h"
#include "user/user_rows.h"

namespace brevo {

// The whole table, assembled from each module's own rows.
std::shared_ptr<const CommandTable> build_command_table() {
  // Mutable while the modules add rows; the return converts it to a pointer to const, so holders
  // of the result cannot add more.
  auto table = std::make_shared<CommandTable>();
  register_core_commands(*table);
  settings::register_settings_commands(*table);
  settings::general::register_general_settings_commands(*table);
  settings::software_update::register_software_update_commands(*table);
  tray::register_tray_commands(*table);
  history::register_history_commands(*table);
  transcribe::register_transcribe_core_commands(*table);
  model::register_model_commands(*table);
  task::register_task_commands(*table);
  live_recording::register_live_recording_commands(*table);
  // The qualifier matters here and for ai_content and analytics below: brevo itself has functions
  // of the same names, which register pending rows or a track_event that discards its arguments.
  auth::register_auth_commands(*table);
  user::register_user_commands(*table);
  byok::register_byok_commands(*table);
  ai_content::register_ai_content_commands(*table);
  mcp::register_mcp_commands(*table);
  analytics::register_analytics_commands(*table);
  return table;
}

}  // namespace brevo
