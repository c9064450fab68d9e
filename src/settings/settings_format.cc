/*
 * Turns the settings document into AppSettings and back. Reading walks one JsonCursor through the
 * root object and hands each section to its own reader, collecting values in optionals so that key
 * order is free and a missing key is noticed once the object has ended. A fault travels as a
 * JsonFault exception up to read_app_settings, which turns it into an error string. Writing checks
 * the paths first, then builds an ordered JSON tree, so the order of the assignments is the order
 * of the keys in the file.
 */
#include "settings/settings_format.h"

#include "base/json/json_cursor.h"
#include "base/json/record_reading.h"
#include "base/text/path_text.h"
#include "settings/ai/ai_settings_codec.h"
#include "settings/ai/provider_presets.h"
#include "settings/general/general_settings_codec.h"

namespace brevo::settings {

namespace fs = std::filesystem;

namespace {

// Both keys are required. Unknown keys are skipped, so a file with extra ones still loads, but
// they are not kept and vanish at the next save.
ModelSettings read_model(JsonCursor& c) {
  std::optional<fs::path> model_root;
  std::optional<std::string> default_model;
  c.read_object("struct ModelSettings", [&](const std::string& key) {
    if (key == "model_root")
      read_once(c, model_root, key, [&] { return c.read_path(); });
    else if (key == "default_asr_model_id")
      read_once(c, default_model, key, [&] { return c.read_string(); });
    else
      c.skip_value();
  });
  ModelSettings model;
  model.model_root = take_required(c, model_root, "model_root");
  model.default_asr_model_id = take_required(c, default_model, "default_asr_model_id");
  return model;
}

McpSettings read_mcp(JsonCursor& c) {
  std::optional<bool> enabled;
  c.read_object("struct McpSettings", [&](const std::string& key) {
    if (key == "enabled")
      read_once(c, enabled, key, [&] { return c.read_bool(); });
    else
      c.skip_value();
  });
  return McpSettings{take_required(c, enabled, "enabled")};
}

// Once the section is present both keys are required: {"enabled": true} alone fails for want of
// install_id. Only a wholly absent section takes defaults, in read_root.
AnalyticsSettings read_analytics(JsonCursor& c) {
  std::optional<bool> enabled;
  std::optional<std::string> install_id;
  c.read_object("struct AnalyticsSettings", [&](const std::string& key) {
    if (key == "enabled")
      read_once(c, enabled, key, [&] { return c.read_bool(); });
    else if (key == "install_id")
      read_once(c, install_id, key, [&] { return c.read_string(); });
    else
      c.skip_value();
  });
  AnalyticsSettings analytics;
  analytics.enabled = take_required(c, enabled, "enabled");
  analytics.install_id = take_required(c, install_id, "install_id");
  return analytics;
}

AppSettings read_root(JsonCursor& c, const SettingsDefaults& defaults) {
  std::optional<std::uint32_t> schema;
  std::optional<GeneralSettings> general;
  std::optional<ModelSettings> model;
  std::optional<McpSettings> mcp;
  std::optional<SoftwareUpdateSettings> software_update;
  std::optional<AiSettings> ai;
  std::optional<AnalyticsSettings> analytics;
  c.read_object("struct AppSettings", [&](const std::string& key) {
    if (key == "schema_version")
      read_once(c, schema, key, [&] { return c.read_u32(); });
    else if (key == "general")
      read_once(c, general, key, [&] { return read_general_settings(c, defaults); });
    else if (key == "model")
      read_once(c, model, key, [&] { return read_model(c); });
    else if (key == "mcp")
      read_once(c, mcp, key, [&] { return read_mcp(c); });
    else if (key == "software_update")
      read_once(c, software_update, key, [&] { return read_software_update_settings(c); });
    else if (key == "ai")
      read_once(c, ai, key, [&] { return read_ai_settings_value(c); });
    else if (key == "analytics")
      read_once(c, analytics, key, [&] { return read_analytics(c); });
    else
      c.skip_value();
  });
  AppSettings settings;
  // These four keys must be present whatever the schema number says; a file without one of them is
  // not loaded.
  settings.schema_version = take_required(c, schema, "schema_version");
  settings.general = take_required(c, general, "general");
  settings.model = take_required(c, model, "model");
  settings.mcp = take_required(c, mcp, "mcp");
  // The last three sections may be missing, which lets a file written without them load with
  // default values.
  settings.software_update = software_update.value_or(SoftwareUpdateSettings{});
  settings.ai = ai ? std::move(*ai) : default_ai_settings();
  // The default holds a new random install_id, so for a file without this section the identifier
  // lasts only once the settings have been saved.
  settings.analytics = analytics ? std::move(*analytics) : default_analytics_settings();
  return settings;
}

}  // namespace

std::expected<AppSettings, std::string> read_app_settings(std::string_view bytes, const SettingsDefaults& defaults) {
  try {
    JsonCursor cursor(bytes);
    AppSettings settings = read_root(cursor, defaults);
    // Refuses anything but the end of the text after the root object, so a valid document followed
    // by stray content fails as a whole.
    cursor.expect_end();
    return settings;
  } catch (const JsonFault& fault) {
    return std::unexpected(std::string(fault.what()));
  }
}

nlohmann::ordered_json mcp_settings_to_json(const McpSettings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["enabled"] = settings.enabled;
  return out;
}

std::expected<std::string, std::string> write_app_settings(const AppSettings& settings) {
  const std::string invalid_path = "path contains invalid UTF-8 characters";
  // Checked before the tree is built, because the raw path bytes are put into it below without
  // conversion.
  if (!text::path_to_utf8(settings.general.recording_dir) || !text::path_to_utf8(settings.model.model_root)) {
    return std::unexpected(invalid_path);
  }
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root["schema_version"] = settings.schema_version;
  root["general"] = general_settings_to_json(settings.general);
  nlohmann::ordered_json model = nlohmann::ordered_json::object();
  // On POSIX native() is the path's own byte string, which the check above has found to be UTF-8.
  model["model_root"] = settings.model.model_root.native();
  model["default_asr_model_id"] = settings.model.default_asr_model_id;
  root["model"] = std::move(model);
  root["mcp"] = mcp_settings_to_json(settings.mcp);
  root["software_update"] = software_update_settings_to_json(settings.software_update);
  root["ai"] = ai_settings_to_json(settings.ai);
  nlohmann::ordered_json analytics = nlohmann::ordered_json::object();
  analytics["enabled"] = settings.analytics.enabled;
  analytics["install_id"] = settings.analytics.install_id;
  root["analytics"] = std::move(analytics);
  try {
    // Two spaces per level, ": " after keys, "[]"/"{}" when empty, only the required escapes.
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    // The strict handler makes dump throw on a string that is not valid UTF-8; here that becomes
    // an error value, so callers need no try block.
    return std::unexpected(invalid_path);
  }
}

}  // namespace brevo::settings
