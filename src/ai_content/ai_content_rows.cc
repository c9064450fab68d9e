/*
 * Binds AI content operations to named entries in the command table. A handler reads its arguments
 * and shared state by key, calls the service or the credits function, and hands the result to
 * reply together with a JSON converter.
 */
#include "ai_content/ai_content_rows.h"

#include "ai_content/credits.h"
#include "ai_content/generation_service.h"
#include "auth/token_service.h"
#include "base/core/command_rows.h"

namespace brevo {

// Lets args.arg read a GenerationSelection. The specialisation has to be declared before the
// handler below first uses it.
template <>
struct ArgReader<ai_content::GenerationSelection> {
  static std::expected<ai_content::GenerationSelection, std::string> read(const nlohmann::json& value) {
    return ai_content::read_generation_selection(value);
  }
};

namespace ai_content {

namespace {

// An overloaded function name cannot be passed to a template as it is, so each lambda fixes
// to_json to one type.
constexpr auto kStateJson = [](const AiContentState& state) { return to_json(state); };
constexpr auto kCreditsJson = [](const CreditSummary& summary) { return to_json(summary); };

}  // namespace

void register_ai_content_commands(CommandTable& table) {
  using enum RunMode;

  table.add("start_ai_generation", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(task_id, args.arg<std::string>("taskId"));
    BREVO_READ(selection, args.arg<GenerationSelection>("selection"));
    BREVO_READ(speaker_label, args.arg<std::string>("speakerLabel"));
    BREVO_READ(state, args.state<AiContentService>("state"));
    return reply(state->start_generation(task_id, selection, std::move(speaker_label)), kStateJson);
  });

  table.add(
      "get_ai_content_state", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(task_id, args.arg<std::string>("taskId"));
        BREVO_READ(state, args.state<AiContentService>("state"));
        return reply(state->get_state(task_id), kStateJson);
      },
      Effect::ReadsOnly);

  // Works from the auth state alone and does not need the AiContentService.
  table.add("get_ai_credits", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(auth, args.state<auth::AuthModuleState>("auth"));
    return reply(get_ai_credits(*auth), kCreditsJson);
  });
}

}  // namespace ai_content
}  // namespace brevo
