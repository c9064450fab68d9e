/*
 * Registers the provider commands as rows of a command table. Each handler reads its arguments and
 * the shared ByokService, calls one service method and turns the outcome into a reply, with a view
 * function where success carries a value. The handlers capture nothing, so what they share is the
 * service behind "state", which does its own locking.
 */
#include "ai_content/byok/byok_rows.h"

#include "ai_content/byok/byok_json.h"
#include "ai_content/byok/byok_service.h"
#include "base/core/command_rows.h"
#include "settings/ai/ai_settings_codec.h"

namespace brevo::byok {

namespace {

// Settings and providers leave through the codec's view functions, which both replies of a kind
// share.
constexpr auto kSettingsView = [](const AiSettings& ai) { return settings::ai_settings_view_to_json(ai); };
// The flag comes from the presence of a credential reference, so building the view does not touch
// the key store.
constexpr auto kProviderView = [](const ProviderConfig& provider) {
  return settings::provider_view_to_json(provider, provider.credential_ref.has_value());
};

}  // namespace

void register_byok_commands(CommandTable& table) {
  using enum RunMode;

  // The only row marked ReadsOnly. It and the next row run as Task since they touch just the
  // settings; the rows that may reach the key store or the network are Blocking.
  table.add(
      "get_ai_settings", Task,
      [](const CommandArgs& args) -> CommandOutcome {
        BREVO_READ(state, args.state<ByokService>("state"));
        return CommandOutcome(kSettingsView(state->get_ai_settings()));
      },
      Effect::ReadsOnly);

  // Replies with the full settings view, so the caller need not fetch the settings after the
  // change.
  table.add("set_default_ai_model", Task, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(selection, args.arg<ModelSelection>("selection"));
    BREVO_READ(state, args.state<ByokService>("state"));
    return reply(state->set_default_ai_model(selection), kSettingsView);
  });

  // One command both creates and updates: the service decides by whether the input has an id.
  table.add("save_byok_provider", Blocking, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(input, args.arg<SaveByokProviderInput>("input"));
    BREVO_READ(state, args.state<ByokService>("state"));
    return reply(state->save_provider(input), kProviderView);
  });

  // The bare argument is named "providerId", while fields inside the input records use snake_case
  // such as provider_id.
  table.add("delete_byok_provider", Blocking, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(provider_id, args.arg<std::string>("providerId"));
    BREVO_READ(state, args.state<ByokService>("state"));
    return reply(state->delete_provider(provider_id));
  });

  // Success replies with the key text itself as a JSON string, unlike the provider views.
  table.add("reveal_byok_api_key", Blocking, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(provider_id, args.arg<std::string>("providerId"));
    BREVO_READ(state, args.state<ByokService>("state"));
    return reply(state->reveal_api_key(provider_id),
                 [](const std::string& key) { return nlohmann::ordered_json(key); });
  });

  // Keeps the provider and replies with its view after the key is gone, so the key flag in it is
  // false.
  table.add("delete_byok_api_key", Blocking, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(provider_id, args.arg<std::string>("providerId"));
    BREVO_READ(state, args.state<ByokService>("state"));
    return reply(state->delete_api_key(provider_id), kProviderView);
  });

  // The writers are passed by name here, as their signatures already fit what reply calls on
  // success.
  table.add("test_byok_connection", Blocking, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(input, args.arg<TestByokConnectionInput>("input"));
    BREVO_READ(state, args.state<ByokService>("state"));
    return reply(state->test_connection(input), connection_test_result_to_json);
  });

  table.add("list_byok_models", Blocking, [](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(input, args.arg<ListByokModelsInput>("input"));
    BREVO_READ(state, args.state<ByokService>("state"));
    return reply(state->list_models(input), model_list_to_json);
  });
}

}  // namespace brevo::byok
