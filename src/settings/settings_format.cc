#include "settings/settings_format.h"

#include <fmt/format.h>

#include "base/text/path_text.h"
#include "settings/ai/ai_settings_format.h"
#include "settings/ai/provider_presets.h"
#include "settings/record_reading.h"

namespace brevo::settings {

namespace fs = std::filesystem;

namespace {

GeneralSettings read_general(JsonCursor& c, const SettingsDefaults& defaults) {
  std::optional<bool> diarization, auto_start;
  std::optional<TranscribeLanguage> language;
  std::optional<std::string> ui_locale;
  std::optional<UiTheme> theme;
  std::optional<RecordingSource> source;
  std::optional<fs::path> recording_dir;
  c.read_object("struct GeneralSettings", [&](const std::string& key) {
    if (key == "speaker_diarization_enabled") read_once(c, diarization, key, [&] { return c.read_bool(); });
    else if (key == "transcription_language")
      read_once(c, language, key, [&] { return static_cast<TranscribeLanguage>(c.read_enum(kTranscribeLanguageCodes)); });
    else if (key == "auto_start_enabled") read_once(c, auto_start, key, [&] { return c.read_bool(); });
    else if (key == "ui_locale") read_once(c, ui_locale, key, [&] { return c.read_string(); });
    else if (key == "ui_theme") read_once(c, theme, key, [&] { return static_cast<UiTheme>(c.read_enum(kUiThemeTexts)); });
    else if (key == "recording_source") read_once(c, source, key, [&] { return read_recording_source(c); });
    else if (key == "recording_dir") read_once(c, recording_dir, key, [&] { return c.read_path(); });
    else c.skip_value();
  });
  GeneralSettings general;
  general.speaker_diarization_enabled = diarization.value_or(false);
  general.transcription_language = language.value_or(TranscribeLanguage::Auto);
  general.auto_start_enabled = take_required(c, auto_start, "auto_start_enabled");
  general.ui_locale = ui_locale.value_or(std::string(kDefaultUiLocale));
  general.ui_theme = theme.value_or(UiTheme::System);
  general.recording_source = source.value_or(RecordingSource{});
  general.recording_dir = recording_dir ? std::move(*recording_dir) : default_recording_dir(defaults);
  return general;
}

ModelSettings read_model(JsonCursor& c) {
  std::optional<fs::path> model_root;
  std::optional<std::string> default_model;
  c.read_object("struct ModelSettings", [&](const std::string& key) {
    if (key == "model_root") read_once(c, model_root, key, [&] { return c.read_path(); });
    else if (key == "default_asr_model_id") read_once(c, default_model, key, [&] { return c.read_string(); });
    else c.skip_value();
  });
  ModelSettings model;
  model.model_root = take_required(c, model_root, "model_root");
  model.default_asr_model_id = take_required(c, default_model, "default_asr_model_id");
  return model;
}

McpSettings read_mcp(JsonCursor& c) {
  std::optional<bool> enabled;
  c.read_object("struct McpSettings", [&](const std::string& key) {
    if (key == "enabled") read_once(c, enabled, key, [&] { return c.read_bool(); });
    else c.skip_value();
  });
  return McpSettings{take_required(c, enabled, "enabled")};
}

SoftwareUpdateSettings read_software_update(JsonCursor& c) {
  std::optional<bool> check;
  c.read_object("struct SoftwareUpdateSettings", [&](const std::string& key) {
    if (key == "check_on_startup_enabled") read_once(c, check, key, [&] { return c.read_bool(); });
    else c.skip_value();
  });
  return SoftwareUpdateSettings{check.value_or(true)};
}

AnalyticsSettings read_analytics(JsonCursor& c) {
  std::optional<bool> enabled;
  std::optional<std::string> install_id;
  c.read_object("struct AnalyticsSettings", [&](const std::string& key) {
    if (key == "enabled") read_once(c, enabled, key, [&] { return c.read_bool(); });
    else if (key == "install_id") read_once(c, install_id, key, [&] { return c.read_string(); });
    else c.skip_value();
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
    if (key == "schema_version") read_once(c, schema, key, [&] { return c.read_u32(); });
    else if (key == "general") read_once(c, general, key, [&] { return read_general(c, defaults); });
    else if (key == "model") read_once(c, model, key, [&] { return read_model(c); });
    else if (key == "mcp") read_once(c, mcp, key, [&] { return read_mcp(c); });
    else if (key == "software_update") read_once(c, software_update, key, [&] { return read_software_update(c); });
    else if (key == "ai") read_once(c, ai, key, [&] { return read_ai_settings_value(c); });
    else if (key == "analytics") read_once(c, analytics, key, [&] { return read_analytics(c); });
    else c.skip_value();
  });
  AppSettings settings;
  settings.schema_version = take_required(c, schema, "schema_version");
  settings.general = take_required(c, general, "general");
  settings.model = take_required(c, model, "model");
  settings.mcp = take_required(c, mcp, "mcp");
  settings.software_update = software_update.value_or(SoftwareUpdateSettings{});
  settings.ai = ai ? std::move(*ai) : default_ai_settings();
  settings.analytics = analytics ? std::move(*analytics) : default_analytics_settings();
  return settings;
}

}  // namespace

RecordingSource read_recording_source(JsonCursor& c) {
  // The kind may stand anywhere among the members, so they are all met before the body is read.
  std::optional<std::size_t> kind;
  int device_count = 0;
  std::optional<std::string> device;
  std::optional<std::string> device_fault;
  c.read_object("internally tagged enum RecordingSource", [&](const std::string& key) {
    if (key == "kind") {
      if (kind) c.fail_duplicate("kind");
      auto next = c.peek();
      if (next && *next != '"') c.fail_invalid_type("variant identifier");
      std::string text = c.read_string();
      kind = kRecordingSourceKinds.size();
      for (std::size_t i = 0; i < kRecordingSourceKinds.size(); ++i) {
        if (kRecordingSourceKinds[i] == text) kind = i;
      }
      if (*kind == kRecordingSourceKinds.size()) {
        c.fail(fmt::format("unknown variant `{}`, expected {}", text, expected_names(kRecordingSourceKinds)));
      }
    } else if (key == "device") {
      ++device_count;
      // Checked only for the microphone, once the kind is known; the value is kept meanwhile.
      auto next = c.peek();
      if (next && *next == 'n') {
        c.take_null();
        device.reset();
      } else if (next && *next == '"') {
        device = c.read_string();
      } else if (next && (*next == '[' || *next == '{')) {
        device_fault = invalid_type_text(*next == '[' ? "sequence" : "map", "a string");
        c.skip_value();
      } else {
        try {
          c.fail_invalid_type("a string");
        } catch (const JsonFault& fault) {
          std::string text = fault.what();
          if (!text.starts_with("invalid type:")) throw;
          device_fault = text.substr(0, text.rfind(" at line "));
        }
      }
    } else {
      c.skip_value();
    }
  }, /*allow_repeated_keys=*/true);
  if (!kind) c.fail_missing("kind");
  RecordingSource source;
  source.kind = static_cast<RecordingSource::Kind>(*kind);
  if (source.kind == RecordingSource::Kind::Microphone) {
    if (device_count > 1) c.fail_duplicate("device");
    if (device_fault) c.fail(*device_fault);
    source.device = device;
  }
  return source;
}

std::expected<AppSettings, std::string> read_app_settings(std::string_view bytes, const SettingsDefaults& defaults) {
  try {
    JsonCursor cursor(bytes);
    AppSettings settings = read_root(cursor, defaults);
    cursor.expect_end();
    return settings;
  } catch (const JsonFault& fault) {
    return std::unexpected(std::string(fault.what()));
  }
}

nlohmann::ordered_json recording_source_to_json(const RecordingSource& source) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = std::string(to_text(source.kind));
  if (source.kind == RecordingSource::Kind::Microphone) {
    out["device"] = source.device ? nlohmann::ordered_json(*source.device) : nlohmann::ordered_json(nullptr);
  }
  return out;
}

nlohmann::ordered_json general_settings_to_json(const GeneralSettings& general) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["speaker_diarization_enabled"] = general.speaker_diarization_enabled;
  out["transcription_language"] = std::string(to_text(general.transcription_language));
  out["auto_start_enabled"] = general.auto_start_enabled;
  out["ui_locale"] = general.ui_locale;
  out["ui_theme"] = std::string(to_text(general.ui_theme));
  out["recording_source"] = recording_source_to_json(general.recording_source);
  out["recording_dir"] = text::path_to_utf8_lossy(general.recording_dir);
  return out;
}

nlohmann::ordered_json software_update_settings_to_json(const SoftwareUpdateSettings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["check_on_startup_enabled"] = settings.check_on_startup_enabled;
  return out;
}

nlohmann::ordered_json mcp_settings_to_json(const McpSettings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["enabled"] = settings.enabled;
  return out;
}

std::expected<std::string, std::string> write_app_settings(const AppSettings& settings) {
  const std::string invalid_path = "path contains invalid UTF-8 characters";
  if (!text::path_to_utf8(settings.general.recording_dir) || !text::path_to_utf8(settings.model.model_root)) {
    return std::unexpected(invalid_path);
  }
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  root["schema_version"] = settings.schema_version;
  root["general"] = general_settings_to_json(settings.general);
  nlohmann::ordered_json model = nlohmann::ordered_json::object();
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
    return std::unexpected(invalid_path);
  }
}

}  // namespace brevo::settings
