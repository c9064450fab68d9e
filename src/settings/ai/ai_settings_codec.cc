/*
 * Converts the AI settings and the provider presets between JSON and their structs. Reading walks
 * a JsonCursor: an object reader collects its keys in optionals, in whatever order they come, and
 * builds the struct once the object is finished. Writing fills ordered JSON objects, so the order
 * of the assignments is the order of the keys in the output. Providers are written in two forms,
 * one for storage with the credential reference and one for viewing with just a flag. Faults in
 * reading travel as exceptions; parse_provider_presets turns them into an error text.
 */
#include "settings/ai/ai_settings_codec.h"

#include "base/json/record_reading.h"

namespace brevo::settings {

namespace {

// Handed to fail_unknown_field with the offending key. Must list the same keys as the branches of
// read_model_config.
constexpr std::array<std::string_view, 2> kModelConfigKeys = {"id", "name"};
constexpr std::array<std::string_view, 3> kRequestConfigKeys = {"max_output_tokens", "output_token_parameter",
                                                                "reasoning_effort"};

// The cast takes the result of read_enum as the enumerator's number, so the text table must stay
// in enum order. The other enums below are read the same way.
ProviderProtocol read_protocol(JsonCursor& c) {
  return static_cast<ProviderProtocol>(c.read_enum(kProviderProtocolTexts));
}

// The stored model record; the provider form reads its own, which errors name as such.
byok::ModelConfig read_model_config(JsonCursor& c) {
  std::optional<std::string> id, name;
  c.read_object("struct ModelConfig", [&](const std::string& key) {
    if (key == "id")
      read_once(c, id, key, [&] { return c.read_string(); });
    else if (key == "name")
      read_once(c, name, key, [&] { return c.read_string(); });
    else
      c.fail_unknown_field(key, kModelConfigKeys);
  });
  byok::ModelConfig model;
  model.id = take_required(c, id, "id");
  model.name = take_required(c, name, "name");
  return model;
}

// Keeps the order of the array; an empty array gives an empty list.
std::vector<byok::ModelConfig> read_model_list(JsonCursor& c) {
  std::vector<byok::ModelConfig> models;
  c.read_array("a sequence", [&] { models.push_back(read_model_config(c)); });
  return models;
}

// The stored provider, not the provider form the commands read: it holds the protocol and the
// key's reference instead of a key, and skips keys it does not know rather than refusing them.
ProviderConfig read_provider_config(JsonCursor& c) {
  std::optional<std::string> id, name, api_base_url;
  // Two levels: the outer optional tells whether the key was there, the inner one whether it held
  // a string or null. Both a missing key and a null end up as "none" below.
  std::optional<std::optional<std::string>> preset_id, credential_ref;
  std::optional<bool> is_builtin;
  std::optional<ProviderProtocol> protocol;
  std::optional<std::vector<byok::ModelConfig>> models;
  std::optional<ProviderRequestConfig> config;
  c.read_object("struct ProviderConfig", [&](const std::string& key) {
    if (key == "id")
      read_once(c, id, key, [&] { return c.read_string(); });
    else if (key == "preset_id")
      read_once(c, preset_id, key, [&] { return c.read_optional_string(); });
    else if (key == "is_builtin")
      read_once(c, is_builtin, key, [&] { return c.read_bool(); });
    else if (key == "name")
      read_once(c, name, key, [&] { return c.read_string(); });
    else if (key == "protocol")
      read_once(c, protocol, key, [&] { return read_protocol(c); });
    else if (key == "api_base_url")
      read_once(c, api_base_url, key, [&] { return c.read_string(); });
    else if (key == "models")
      read_once(c, models, key, [&] { return read_model_list(c); });
    else if (key == "config")
      read_once(c, config, key, [&] { return read_provider_request_config(c); });
    else if (key == "credential_ref")
      read_once(c, credential_ref, key, [&] { return c.read_optional_string(); });
    else
      c.skip_value();
  });
  // Six keys go through take_required. The other three may be missing: preset_id and
  // credential_ref then become none, is_builtin false.
  ProviderConfig provider;
  provider.id = take_required(c, id, "id");
  provider.name = take_required(c, name, "name");
  provider.protocol = take_required(c, protocol, "protocol");
  provider.api_base_url = take_required(c, api_base_url, "api_base_url");
  provider.models = take_required(c, models, "models");
  provider.config = take_required(c, config, "config");
  provider.preset_id = preset_id.value_or(std::nullopt);
  provider.is_builtin = is_builtin.value_or(false);
  provider.credential_ref = credential_ref.value_or(std::nullopt);
  return provider;
}

// The wrapper object around the provider list. The list is built in a local and handed over whole,
// in the order of the array.
ByokSettings read_byok_settings(JsonCursor& c) {
  std::optional<std::vector<ProviderConfig>> providers;
  c.read_object("struct ByokSettings", [&](const std::string& key) {
    if (key == "providers") {
      read_once(c, providers, key, [&] {
        std::vector<ProviderConfig> list;
        c.read_array("a sequence", [&] { list.push_back(read_provider_config(c)); });
        return list;
      });
    } else {
      c.skip_value();
    }
  });
  return ByokSettings{take_required(c, providers, "providers")};
}

}  // namespace

// Used for stored providers and for presets alike. No key is required: an empty object gives no
// token limit, MaxCompletionTokens and the Default effort. Unlike the objects around it, it
// refuses keys it does not know, so a new field needs its branch here and its entry in
// kRequestConfigKeys.
ProviderRequestConfig read_provider_request_config(JsonCursor& c) {
  std::optional<std::optional<std::uint64_t>> max_output_tokens;
  std::optional<OutputTokenParameter> parameter;
  std::optional<ReasoningEffort> effort;
  c.read_object("struct ProviderRequestConfig", [&](const std::string& key) {
    if (key == "max_output_tokens")
      read_once(c, max_output_tokens, key, [&] { return c.read_optional_u64(); });
    else if (key == "output_token_parameter")
      read_once(c, parameter, key,
                [&] { return static_cast<OutputTokenParameter>(c.read_enum(kOutputTokenParameterTexts)); });
    else if (key == "reasoning_effort")
      read_once(c, effort, key, [&] { return static_cast<ReasoningEffort>(c.read_enum(kReasoningEffortTexts)); });
    else
      c.fail_unknown_field(key, kRequestConfigKeys);
  });
  ProviderRequestConfig config;
  // These fallbacks repeat the initializers of ProviderRequestConfig. Keep them equal, or an empty
  // config object would read differently from a preset without one.
  config.max_output_tokens = max_output_tokens.value_or(std::nullopt);
  config.output_token_parameter = parameter.value_or(OutputTokenParameter::MaxCompletionTokens);
  config.reasoning_effort = effort.value_or(ReasoningEffort::Default);
  return config;
}

// A selection needs both ids: each goes through take_required, so half a selection is not filled
// up with a default. Whether the ids name a configured provider and model is not checked here.
ModelSelection read_model_selection(JsonCursor& c) {
  std::optional<std::string> provider_id, model_id;
  c.read_object("struct ModelSelection", [&](const std::string& key) {
    if (key == "provider_id")
      read_once(c, provider_id, key, [&] { return c.read_string(); });
    else if (key == "model_id")
      read_once(c, model_id, key, [&] { return c.read_string(); });
    else
      c.skip_value();
  });
  ModelSelection selection;
  selection.provider_id = take_required(c, provider_id, "provider_id");
  selection.model_id = take_required(c, model_id, "model_id");
  return selection;
}

AiSettings read_ai_settings_value(JsonCursor& c) {
  std::optional<std::optional<ModelSelection>> default_model;
  std::optional<ByokSettings> byok;
  c.read_object("struct AiSettings", [&](const std::string& key) {
    if (key == "default_model") {
      // The return type is spelled out because the two returns differ, nullopt and a
      // ModelSelection.
      read_once(c, default_model, key, [&]() -> std::optional<ModelSelection> {
        // A null has to be tried first, since read_model_selection expects an object at the
        // cursor.
        if (c.take_null()) return std::nullopt;
        return read_model_selection(c);
      });
    } else if (key == "byok") {
      read_once(c, byok, key, [&] { return read_byok_settings(c); });
    } else {
      c.skip_value();
    }
  });
  AiSettings ai;
  ai.byok = take_required(c, byok, "byok");
  // A missing default_model and a null one both mean that no model is chosen, while byok goes
  // through take_required.
  ai.default_model = default_model.value_or(std::nullopt);
  return ai;
}

// Close to read_provider_config, but without the preset_id, is_builtin and credential_ref keys;
// like other unknown keys, they would be skipped.
ProviderPreset read_provider_preset(JsonCursor& c) {
  std::optional<std::string> id, name, api_base_url;
  std::optional<ProviderProtocol> protocol;
  std::optional<std::vector<byok::ModelConfig>> models;
  std::optional<ProviderRequestConfig> config;
  c.read_object("struct ProviderPreset", [&](const std::string& key) {
    if (key == "id")
      read_once(c, id, key, [&] { return c.read_string(); });
    else if (key == "name")
      read_once(c, name, key, [&] { return c.read_string(); });
    else if (key == "api_base_url")
      read_once(c, api_base_url, key, [&] { return c.read_string(); });
    else if (key == "protocol")
      read_once(c, protocol, key, [&] { return read_protocol(c); });
    else if (key == "models")
      read_once(c, models, key, [&] { return read_model_list(c); });
    else if (key == "config")
      read_once(c, config, key, [&] { return read_provider_request_config(c); });
    else
      c.skip_value();
  });
  ProviderPreset preset;
  preset.id = take_required(c, id, "id");
  preset.name = take_required(c, name, "name");
  preset.api_base_url = take_required(c, api_base_url, "api_base_url");
  preset.protocol = take_required(c, protocol, "protocol");
  preset.models = take_required(c, models, "models");
  // A preset may leave out its config and gets the defaults; a stored provider takes its config
  // through take_required.
  preset.config = config.value_or(ProviderRequestConfig{});
  return preset;
}

std::vector<ProviderPreset> read_provider_preset_list(JsonCursor& c) {
  std::vector<ProviderPreset> presets;
  c.read_array("a sequence", [&] { presets.push_back(read_provider_preset(c)); });
  return presets;
}

// The list comes back whole or not at all: a fault in one preset drops those already read and
// returns the fault's text. Only JsonFault is caught; other exceptions, such as running out of
// memory, pass through to the caller.
std::expected<std::vector<ProviderPreset>, std::string> parse_provider_presets(std::string_view text) {
  try {
    JsonCursor cursor(text);
    auto presets = read_provider_preset_list(cursor);
    // Comes after the list because it concerns what follows the closing bracket.
    cursor.expect_end();
    return presets;
  } catch (const JsonFault& fault) {
    return std::unexpected(std::string(fault.what()));
  }
}

// Reads the table at the enumerator's number without a bounds check, so a new enumerator needs its
// text at the same position. The two overloads below work alike.
std::string_view to_text(ProviderProtocol value) { return kProviderProtocolTexts[static_cast<std::size_t>(value)]; }
std::string_view to_text(OutputTokenParameter value) {
  return kOutputTokenParameterTexts[static_cast<std::size_t>(value)];
}
// Xhigh is number 6 and finds "xhigh", the seventh text.
std::string_view to_text(ReasoningEffort value) { return kReasoningEffortTexts[static_cast<std::size_t>(value)]; }

// Builds a std::string first, so the JSON value owns its text.
nlohmann::ordered_json reasoning_effort_to_json(ReasoningEffort effort) { return std::string(to_text(effort)); }

nlohmann::ordered_json provider_request_config_to_json(const ProviderRequestConfig& config) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // A missing limit is written as null instead of leaving the key out;
  // read_provider_request_config takes that null back as "no limit".
  out["max_output_tokens"] = config.max_output_tokens ? nlohmann::ordered_json(*config.max_output_tokens) : nullptr;
  out["output_token_parameter"] = std::string(to_text(config.output_token_parameter));
  out["reasoning_effort"] = std::string(to_text(config.reasoning_effort));
  return out;
}

// Writes just the two keys read_model_config knows. A third key written here would make the stored
// file unreadable until the reader learns it.
nlohmann::ordered_json model_config_to_json(const byok::ModelConfig& model) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = model.id;
  out["name"] = model.name;
  return out;
}

namespace {

// Keeps the key in the output with a null value, which the provider reader treats like a missing
// key.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// Starts from an explicit array, so an empty list is written as [] and not as null.
nlohmann::ordered_json models_to_json(const std::vector<byok::ModelConfig>& models) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& model : models) out.push_back(model_config_to_json(model));
  return out;
}

// The keys shared by the stored provider and its view, in their common order.
nlohmann::ordered_json provider_common_to_json(const ProviderConfig& provider) {
  // A key added here shows up in the settings file and in the view alike. That is why
  // credential_ref is not among them: provider_config_to_json adds it for storage alone.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = provider.id;
  out["preset_id"] = optional_text(provider.preset_id);
  out["is_builtin"] = provider.is_builtin;
  out["name"] = provider.name;
  out["protocol"] = std::string(to_text(provider.protocol));
  out["api_base_url"] = provider.api_base_url;
  out["models"] = models_to_json(provider.models);
  out["config"] = provider_request_config_to_json(provider.config);
  return out;
}

// Shared by the stored settings and the view, so both write null when no model is chosen.
nlohmann::ordered_json default_model_to_json(const std::optional<ModelSelection>& selection) {
  return selection ? model_selection_to_json(*selection) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json model_selection_to_json(const ModelSelection& selection) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["provider_id"] = selection.provider_id;
  out["model_id"] = selection.model_id;
  return out;
}

// The stored form: the common keys, then credential_ref at the end, null while there is none.
// read_provider_config reads it back.
nlohmann::ordered_json provider_config_to_json(const ProviderConfig& provider) {
  auto out = provider_common_to_json(provider);
  out["credential_ref"] = optional_text(provider.credential_ref);
  return out;
}

// The counterpart of read_ai_settings_value. The default_model and byok keys are written even when
// there is no selection and no provider, so empty settings still satisfy the reader, which takes
// byok and its providers through take_required.
nlohmann::ordered_json ai_settings_to_json(const AiSettings& ai) {
  nlohmann::ordered_json providers = nlohmann::ordered_json::array();
  for (const auto& provider : ai.byok.providers) providers.push_back(provider_config_to_json(provider));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["default_model"] = default_model_to_json(ai.default_model);
  out["byok"] = nlohmann::ordered_json::object();
  out["byok"]["providers"] = std::move(providers);
  return out;
}

// Writes the config in full, so a preset that was read without one comes out with the default
// values spelled out.
nlohmann::ordered_json provider_preset_to_json(const ProviderPreset& preset) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = preset.id;
  out["name"] = preset.name;
  out["api_base_url"] = preset.api_base_url;
  out["protocol"] = std::string(to_text(preset.protocol));
  out["models"] = models_to_json(preset.models);
  out["config"] = provider_request_config_to_json(preset.config);
  return out;
}

// The form for display: the common keys plus has_api_key. The credential reference stays out, and
// the caller decides what the flag says.
nlohmann::ordered_json provider_view_to_json(const ProviderConfig& provider, bool has_api_key) {
  auto out = provider_common_to_json(provider);
  out["has_api_key"] = has_api_key;
  return out;
}

nlohmann::ordered_json ai_settings_view_to_json(const AiSettings& ai) {
  nlohmann::ordered_json providers = nlohmann::ordered_json::array();
  for (const auto& provider : ai.byok.providers) {
    // The flag follows the stored reference alone; the credential store is not asked. A reference
    // that is present but empty still counts as a key.
    providers.push_back(provider_view_to_json(provider, provider.credential_ref.has_value()));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // From here on the layout is that of ai_settings_to_json, and only the provider entries differ.
  // A key added at this level must go into both functions if both outputs are to carry it.
  out["default_model"] = default_model_to_json(ai.default_model);
  out["byok"] = nlohmann::ordered_json::object();
  out["byok"]["providers"] = std::move(providers);
  return out;
}

}  // namespace brevo::settings
