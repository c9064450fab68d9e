/*
 * Converts between the JSON of the provider commands and their C++ records. Each reader hands a
 * lambda to read_arg, which dumps the parsed value to text again and runs the lambda over it with
 * a JsonCursor. The record lambdas collect fields into optionals while walking the object, since
 * keys may come in any order, and build the result once the object has ended. The writers at the
 * end go the other way and build ordered JSON for the replies.
 */
#include "ai_content/byok/byok_json.h"

#include <array>
#include <string_view>

#include "base/json/json_cursor.h"
#include "base/json/record_reading.h"
#include "settings/ai/ai_settings_codec.h"

namespace brevo::byok {

namespace {

// These lists are passed to fail_unknown_field and do not drive the parsing: a new field needs
// both an entry here and a branch in the matching reader.
constexpr std::array<std::string_view, 7> kSaveKeys = {"id",      "preset_id", "name",  "api_base_url",
                                                       "api_key", "models",    "config"};
constexpr std::array<std::string_view, 5> kTestKeys = {"provider_id", "api_base_url", "api_key", "model", "config"};
constexpr std::array<std::string_view, 3> kListKeys = {"provider_id", "api_base_url", "api_key"};
constexpr std::array<std::string_view, 2> kModelKeys = {"id", "name"};

// The form's own model record rather than the stored one, so that a reading error names it.
ModelInput read_model_input(JsonCursor& c) {
  // Optionals tell an absent key from an empty string, so that take_required can judge presence
  // after the whole object is read.
  std::optional<std::string> id, name;
  c.read_object("struct ModelInput", [&](const std::string& key) {
    if (key == "id")
      read_once(c, id, key, [&] { return c.read_string(); });
    else if (key == "name")
      read_once(c, name, key, [&] { return c.read_string(); });
    else
      c.fail_unknown_field(key, kModelKeys);
  });
  ModelInput model;
  model.id = take_required(c, id, "id");
  model.name = take_required(c, name, "name");
  return model;
}

// The command arguments arrive already parsed; they are read again as text by the same strict
// reader as the settings file, and the message loses the position, which means nothing here.
template <class T, class Reader>
std::expected<T, std::string> read_arg(const nlohmann::json& value, Reader&& reader) {
  // The reader works on the compact text from dump(), so a position it reports refers to that text
  // and not to what the caller sent.
  auto read = read_whole_record<T>(value.dump(), std::forward<Reader>(reader));
  if (!read) {
    std::string message = std::move(read.error());
    if (auto at = message.rfind(" at line "); at != std::string::npos) message.resize(at);
    return std::unexpected(std::move(message));
  }
  return read;
}

}  // namespace

// The provider form, not the stored provider: a typed key and no protocol or key reference, and
// any key it does not know is refused.
std::expected<SaveByokProviderInput, std::string> read_save_provider_input(const nlohmann::json& value) {
  // T is spelled out because it appears only in the return type of read_arg and cannot be deduced
  // from the lambda.
  return read_arg<SaveByokProviderInput>(value, [](JsonCursor& c) {
    // The outer optional says whether the key was seen, the inner one whether its value was null.
    // Both are needed while reading, because a key given as null has still been read once.
    std::optional<std::optional<std::string>> id, preset_id, api_key;
    std::optional<std::string> name, api_base_url;
    std::optional<std::vector<ModelInput>> models;
    std::optional<ProviderRequestConfig> config;
    c.read_object("struct SaveByokProviderInput", [&](const std::string& key) {
      if (key == "id")
        read_once(c, id, key, [&] { return c.read_optional_string(); });
      else if (key == "preset_id")
        read_once(c, preset_id, key, [&] { return c.read_optional_string(); });
      else if (key == "name")
        read_once(c, name, key, [&] { return c.read_string(); });
      else if (key == "api_base_url")
        read_once(c, api_base_url, key, [&] { return c.read_string(); });
      else if (key == "api_key")
        read_once(c, api_key, key, [&] { return c.read_optional_string(); });
      else if (key == "models")
        read_once(c, models, key, [&] {
          // Models are appended as they are read, so the list keeps the order of the array. That
          // order matters later: saving may take the first model as the default.
          std::vector<ModelInput> list;
          c.read_array("a sequence", [&] { list.push_back(read_model_input(c)); });
          return list;
        });
      else if (key == "config")
        read_once(c, config, key, [&] { return settings::read_provider_request_config(c); });
      else
        c.fail_unknown_field(key, kSaveKeys);
    });
    SaveByokProviderInput input;
    // Absent and null collapse into the same empty value here: {} and {"id": null} both give no
    // id, while {"id": ""} keeps an empty string. The service takes a missing id as a new provider
    // and a missing api_key as no key change.
    input.id = id.value_or(std::nullopt);
    input.preset_id = preset_id.value_or(std::nullopt);
    input.name = take_required(c, name, "name");
    input.api_base_url = take_required(c, api_base_url, "api_base_url");
    input.api_key = api_key.value_or(std::nullopt);
    input.models = take_required(c, models, "models");
    // An absent config becomes a default-constructed one, not an error and not the stored
    // provider's config.
    input.config = config.value_or(ProviderRequestConfig{});
    return input;
  });
}

// Takes one model object where the save form takes a list, and has neither name nor preset_id:
// those keys are refused here. Without api_key the test falls back to the stored key.
std::expected<TestByokConnectionInput, std::string> read_test_connection_input(const nlohmann::json& value) {
  return read_arg<TestByokConnectionInput>(value, [](JsonCursor& c) {
    std::optional<std::optional<std::string>> provider_id, api_key;
    std::optional<std::string> api_base_url;
    std::optional<ModelInput> model;
    std::optional<ProviderRequestConfig> config;
    c.read_object("struct TestByokConnectionInput", [&](const std::string& key) {
      if (key == "provider_id")
        read_once(c, provider_id, key, [&] { return c.read_optional_string(); });
      else if (key == "api_base_url")
        read_once(c, api_base_url, key, [&] { return c.read_string(); });
      else if (key == "api_key")
        read_once(c, api_key, key, [&] { return c.read_optional_string(); });
      else if (key == "model")
        read_once(c, model, key, [&] { return read_model_input(c); });
      else if (key == "config")
        read_once(c, config, key, [&] { return settings::read_provider_request_config(c); });
      else
        c.fail_unknown_field(key, kTestKeys);
    });
    TestByokConnectionInput input;
    input.provider_id = provider_id.value_or(std::nullopt);
    input.api_base_url = take_required(c, api_base_url, "api_base_url");
    input.api_key = api_key.value_or(std::nullopt);
    // A connection test needs a model to address, so this field goes through take_required, unlike
    // config below.
    input.model = take_required(c, model, "model");
    input.config = config.value_or(ProviderRequestConfig{});
    return input;
  });
}

// The smallest form: only the address is required. With neither api_key nor provider_id it still
// reads well, and the service then answers MissingKey, provided the address is accepted.
std::expected<ListByokModelsInput, std::string> read_list_models_input(const nlohmann::json& value) {
  return read_arg<ListByokModelsInput>(value, [](JsonCursor& c) {
    std::optional<std::optional<std::string>> provider_id, api_key;
    std::optional<std::string> api_base_url;
    c.read_object("struct ListByokModelsInput", [&](const std::string& key) {
      if (key == "provider_id")
        read_once(c, provider_id, key, [&] { return c.read_optional_string(); });
      else if (key == "api_base_url")
        read_once(c, api_base_url, key, [&] { return c.read_string(); });
      else if (key == "api_key")
        read_once(c, api_key, key, [&] { return c.read_optional_string(); });
      else
        c.fail_unknown_field(key, kListKeys);
    });
    ListByokModelsInput input;
    input.provider_id = provider_id.value_or(std::nullopt);
    input.api_base_url = take_required(c, api_base_url, "api_base_url");
    input.api_key = api_key.value_or(std::nullopt);
    return input;
  });
}

// Shares the settings codec's reader instead of a key list of its own, which is why unknown keys
// are handled differently from the forms above.
std::expected<ModelSelection, std::string> read_model_selection_arg(const nlohmann::json& value) {
  return read_arg<ModelSelection>(value, [](JsonCursor& c) { return settings::read_model_selection(c); });
}

// Fields come out in the order they are assigned, because ordered_json keeps insertion order.
nlohmann::ordered_json connection_test_result_to_json(const ConnectionTestResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // The key is written even without a provider id, as null, so the reply has the same three fields
  // for saved and unsaved providers.
  out["provider_id"] = result.provider_id ? nlohmann::ordered_json(*result.provider_id) : nullptr;
  out["model_id"] = result.model_id;
  out["elapsed_ms"] = result.elapsed_ms;
  return out;
}

nlohmann::ordered_json model_list_to_json(const std::vector<settings::byok::ModelConfig>& models) {
  // Starting from array() makes an empty list come out as [], where a default-constructed value
  // would be null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& model : models) out.push_back(settings::model_config_to_json(model));
  return out;
}

}  // namespace brevo::byok
