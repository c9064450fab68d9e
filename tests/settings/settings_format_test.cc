/*
 * Checks how settings text becomes an AppSettings value and how that value becomes text again,
 * working on strings in memory. Small builders nest inside each other, from minimal() out to
 * with_ai() and with_provider(), so a case spells out just the part it varies. The text goes
 * through read_app_settings() with fixed defaults, and a test then compares either the resulting
 * fields or the exact error text. The writing side is checked by searching the output for literal
 * fragments and by reading it back. The tests share constants but no changing state, so they can
 * run in any order.
 */
#include "settings/settings_format.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "settings/ai/ai_settings_codec.h"
#include "settings/ai/provider_presets.h"
#include "tests/settings/settings_test_support.h"

namespace brevo::settings {
namespace {

using testing::fixed_defaults;
using testing::mask_uuids;

// These three are bare JSON members without outer braces, so minimal() can join them with commas
// and a case can leave one out or swap it.
const std::string kMinimalGeneral = R"("general":{"auto_start_enabled":false})";
const std::string kMinimalModel = R"("model":{"model_root":"/data/models","default_asr_model_id":"sensevoice-small"})";
const std::string kMinimalMcp = R"("mcp":{"enabled":false})";

// A document holding only the required keys, with `extra` members appended at the root.
std::string minimal(const std::string& extra = "", const std::string& general = kMinimalGeneral) {
  // `extra` lands directly after the last member, so a non-empty value must begin with its own
  // comma: `,"analytics":{}` makes the text end in `"mcp":{"enabled":false},"analytics":{}}`.
  return "{\"schema_version\":6," + general + "," + kMinimalModel + "," + kMinimalMcp + extra + "}";
}

// Adds the comma that minimal() needs before extra members, so callers pass the bare value of
// "ai", which may also be `null`.
std::string with_ai(const std::string& ai) { return minimal(",\"ai\":" + ai); }

// `config` and `models` each replace a whole JSON value, while `extra` follows the config object
// and so needs a leading comma, as in minimal().
std::string provider(const std::string& extra = "", const std::string& config = "{}",
                     const std::string& models = R"([{"id":"m","name":"M"}])") {
  return R"({"id":"p1","name":"P","protocol":"openai_chat_completions","api_base_url":"https://x","models":)" + models +
         ",\"config\":" + config + extra + "}";
}

// Wraps exactly one provider object in a list; tests that need an empty list go through with_ai()
// instead.
std::string with_provider(const std::string& p) { return with_ai(R"({"byok":{"providers":[)" + p + "]}}"); }

// Success is turned into the marker "<read>", so that a text which was accepted by mistake shows
// up as a readable mismatch instead of an access to a missing error.
std::string read_error(const std::string& text) {
  auto result = read_app_settings(text, fixed_defaults());
  if (result) return "<read>";
  return result.error();
}

std::string description(const std::string& text) {
  std::string error = read_error(text);
  return error.substr(0, error.rfind(" at line "));
}

// Uses EXPECT because the ASSERT macros need a function returning void. After a failed read the
// test goes on with a default AppSettings, so later mismatches in the same test may merely follow
// from the first one.
AppSettings read_ok(const std::string& text) {
  auto result = read_app_settings(text, fixed_defaults());
  EXPECT_TRUE(result) << (result ? "" : result.error());
  return result ? *result : AppSettings{};
}

TEST(SettingsReader, FaultsAreReportedWithTheReadersTexts) {
  struct Case {
    std::string name;
    std::string text;
    // The expected message without its position; positions have their own test below.
    std::string description;
  };
  // The list of variants is built from the code table, so adding a language does not mean editing
  // the expected text.
  std::string languages;
  for (auto code : kTranscribeLanguageCodes) languages += (languages.empty() ? "" : ", ") + fmt::format("`{}`", code);
  // Several texts hold more than one fault, and the expected message fixes which one wins. A wrong
  // value is reported when it is read, before missing keys are looked for: the "path as number"
  // text also lacks "mcp", yet the integer is named. Missing keys follow the struct's order:
  // without "schema_version" and "mcp", the former is named. The numeric cases sit on the limits:
  // 4294967296 is one above the largest u32, and 18446744073709551616 is one above the largest
  // u64, so it is described as floating point.
  const std::vector<Case> cases = {
      {"duplicate root key", R"({"schema_version":6,"schema_version":6})", "duplicate field `schema_version`"},
      {"duplicate equal theme",
       minimal("", R"("general":{"auto_start_enabled":false,"ui_theme":"dark","ui_theme":"dark"})"),
       "duplicate field `ui_theme`"},
      {"no auto_start_enabled", minimal("", R"("general":{})"), "missing field `auto_start_enabled`"},
      {"no general", "{\"schema_version\":6," + kMinimalModel + "," + kMinimalMcp + "}", "missing field `general`"},
      {"schema first of two missing", "{" + kMinimalGeneral + "," + kMinimalModel + "}",
       "missing field `schema_version`"},
      {"model_root before model id",
       R"({"schema_version":6,"general":{"auto_start_enabled":true},"model":{},"mcp":{"enabled":true}})",
       "missing field `model_root`"},
      {"analytics empty", minimal(R"(,"analytics":{})"), "missing field `enabled`"},
      {"analytics without id", minimal(R"(,"analytics":{"enabled":true})"), "missing field `install_id`"},
      {"analytics null", minimal(R"(,"analytics":null)"), "invalid type: null, expected struct AnalyticsSettings"},
      {"software_update null", minimal(R"(,"software_update":null)"),
       "invalid type: null, expected struct SoftwareUpdateSettings"},
      {"boolean as text", minimal("", R"("general":{"auto_start_enabled":"true"})"),
       "invalid type: string \"true\", expected a boolean"},
      {"theme Dark", minimal("", R"("general":{"auto_start_enabled":false,"ui_theme":"Dark"})"),
       "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {"language zh-CN", minimal("", R"("general":{"auto_start_enabled":false,"transcription_language":"zh-CN"})"),
       "unknown variant `zh-CN`, expected one of " + languages},
      {"language null", minimal("", R"("general":{"auto_start_enabled":false,"transcription_language":null})"),
       "expected value"},
      {"schema negative", R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32"},
      {"schema too large", R"({"schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"schema with fraction", R"({"schema_version":6.0})", "invalid type: floating point `6.0`, expected u32"},
      {"root is an array", "[]", "invalid type: sequence, expected struct AppSettings"},
      {"source as text", minimal("", R"("general":{"auto_start_enabled":false,"recording_source":"microphone"})"),
       "invalid type: string \"microphone\", expected internally tagged enum RecordingSource"},
      {"source kind unknown",
       minimal("", R"("general":{"auto_start_enabled":false,"recording_source":{"kind":"speaker"}})"),
       "unknown variant `speaker`, expected one of `microphone`, `systemAudio`, `microphoneAndSystemAudio`"},
      {"source without kind",
       minimal("", R"("general":{"auto_start_enabled":false,"recording_source":{"device":"x"}})"),
       "missing field `kind`"},
      {"source device twice",
       minimal(
           "",
           R"("general":{"auto_start_enabled":false,"recording_source":{"kind":"microphone","device":"a","device":null}})"),
       "duplicate field `device`"},
      {"path as number", R"({"schema_version":6,"general":{"auto_start_enabled":false},"model":{"model_root":5}})",
       "invalid type: integer `5`, expected path string"},
      {"unknown key twice", minimal(R"(,"theme":1,"theme":2)"), "<read>"},
      {"trailing text", minimal() + " x", "trailing characters"},
      {"ai empty", with_ai("{}"), "missing field `byok`"},
      {"byok empty", with_ai(R"({"byok":{}})"), "missing field `providers`"},
      {"ai null", with_ai("null"), "invalid type: null, expected struct AiSettings"},
      {"providers null", with_ai(R"({"byok":{"providers":null}})"), "invalid type: null, expected a sequence"},
      {"provider without name", with_provider(R"({"id":"p"})"), "missing field `name`"},
      {"model entry third key", with_provider(provider("", "{}", R"([{"id":"m","name":"M","x":1}])")),
       "unknown field `x`, expected `id` or `name`"},
      {"config fourth key", with_provider(provider("", R"({"temperature":1})")),
       "unknown field `temperature`, expected one of `max_output_tokens`, `output_token_parameter`, "
       "`reasoning_effort`"},
      {"effort High", with_provider(provider("", R"({"reasoning_effort":"High"})")),
       "unknown variant `High`, expected one of `default`, `none`, `minimal`, `low`, `medium`, `high`, `xhigh`, `max`"},
      {"protocol without prefix",
       with_provider(
           R"({"id":"p","name":"P","protocol":"chat_completions","api_base_url":"u","models":[],"config":{}})"),
       "unknown variant `chat_completions`, expected `openai_chat_completions`"},
      {"tokens negative", with_provider(provider("", R"({"max_output_tokens":-1})")),
       "invalid value: integer `-1`, expected u64"},
      {"tokens fraction", with_provider(provider("", R"({"max_output_tokens":1.5})")),
       "invalid type: floating point `1.5`, expected u64"},
      {"tokens exponent", with_provider(provider("", R"({"max_output_tokens":1e3})")),
       "invalid type: floating point `1000.0`, expected u64"},
      {"tokens beyond 64 bits", with_provider(provider("", R"({"max_output_tokens":18446744073709551616})")),
       "invalid type: floating point `18446744073709551616.0`, expected u64"},
      {"effort null", with_provider(provider("", R"({"reasoning_effort":null})")), "expected value"},
  };
  for (const auto& c : cases) {
    std::string got = description(c.text);
    if (c.description == "<read>") {
      EXPECT_EQ(got.rfind("duplicate field `theme`", 0), 0u) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.description) << c.name;
    }
  }
}

TEST(SettingsReader, PositionsAndSyntaxFaults) {
  // A byte order mark is not skipped as white space, so the fault is at the very first column.
  EXPECT_EQ(read_error("\xEF\xBB\xBF" + minimal()), "expected value at line 1 column 1");
  EXPECT_EQ(read_error(""), "EOF while parsing a value at line 1 column 0");
  // The cut after 40 characters falls inside the key "auto_start_enabled": 20 characters for the
  // schema member, 11 for `"general":{`, and 9 of the quoted key.
  std::string truncated = minimal().substr(0, 40);
  EXPECT_TRUE(read_error(truncated).starts_with("EOF while parsing")) << read_error(truncated);
  EXPECT_EQ(read_error("{\n  \"schema_version\": 6,\n  \"general\": {}\n}"),
            "missing field `auto_start_enabled` at line 3 column 15");
  // Column 21 is the closing brace, not the comma before it, which is column 20.
  EXPECT_EQ(read_error("{\"schema_version\":6,}"), "trailing comma at line 1 column 21");
}

TEST(SettingsReader, AbsentKeysTakeTheirDefaults) {
  AppSettings s = read_ok(minimal());
  EXPECT_FALSE(s.general.speaker_diarization_enabled);
  EXPECT_EQ(s.general.transcription_language, TranscribeLanguage::Auto);
  EXPECT_EQ(s.general.ui_locale, "system");
  EXPECT_EQ(s.general.ui_theme, UiTheme::System);
  EXPECT_EQ(s.general.recording_source, RecordingSource{});
  EXPECT_EQ(s.general.recording_dir, "/home/u/Documents/Brevoscribe/Recordings");
  EXPECT_TRUE(s.software_update.check_on_startup_enabled);
  EXPECT_FALSE(s.ai.default_model);
  // An absent "ai" section is filled with the two built-in providers; an explicit empty list stays
  // empty, as the next group of tests shows.
  ASSERT_EQ(s.ai.byok.providers.size(), 2u);
  EXPECT_TRUE(s.analytics.enabled);
  // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(s.analytics.install_id.size(), 36u);
  // Without "ai" and "analytics" every read makes new identifiers, until a save keeps them.
  AppSettings again = read_ok(minimal());
  EXPECT_NE(again.analytics.install_id, s.analytics.install_id);
  EXPECT_NE(again.ai.byok.providers[0].id, s.ai.byok.providers[0].id);

  // The input lacked these keys, so finding them in the output shows that defaults are written out
  // and not left implicit.
  auto text = write_app_settings(s);
  ASSERT_TRUE(text);
  for (auto key :
       {"speaker_diarization_enabled", "ui_locale", "recording_dir", "software_update", "\"ai\"", "install_id"}) {
    EXPECT_NE(text->find(key), std::string::npos) << key;
  }
  // Equality covers the generated identifiers too, so they have to be taken from the text here and
  // not made afresh.
  EXPECT_EQ(read_ok(*text), s);
  // An empty "software_update" object is accepted and its key takes the default, unlike an empty
  // "analytics" object, which is a fault.
  EXPECT_TRUE(read_ok(minimal(R"(,"software_update":{})")).software_update.check_on_startup_enabled);
  // The first 20 characters of minimal() are `{"schema_version":6,`; dropping them lets a newer
  // number take their place. The reader hands it back unchanged, since raising the schema is left
  // to opening the store.
  EXPECT_EQ(read_ok(R"({"schema_version":7,)" + minimal().substr(20)).schema_version, 7u);
}

TEST(SettingsReader, RecordingSourceForms) {
  auto source = [](const std::string& value) {
    return read_ok(minimal("", R"("general":{"auto_start_enabled":false,"recording_source":)" + value + "}"))
        .general.recording_source;
  };
  using Kind = RecordingSource::Kind;
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(source(R"({"kind":"microphone"})"), (RecordingSource{Kind::Microphone, std::nullopt}));
  EXPECT_EQ(source(R"({"kind":"microphone","device":null})"), (RecordingSource{Kind::Microphone, std::nullopt}));
  // The kind may come after the device, so the reader cannot depend on key order to choose the
  // variant.
  EXPECT_EQ(source(R"({"device":"USB Mic","kind":"microphone"})"), (RecordingSource{Kind::Microphone, "USB Mic"}));
  // A device given for a kind that has none is dropped without an error.
  EXPECT_EQ(source(R"({"kind":"systemAudio","device":"x"})"), (RecordingSource{Kind::SystemAudio, std::nullopt}));
  EXPECT_EQ(source(R"({"kind":"microphoneAndSystemAudio","extra":[1,{}]})"),
            (RecordingSource{Kind::MicrophoneAndSystemAudio, std::nullopt}));
  // A microphone without a device still writes `"device":null`, whereas system audio leaves the
  // key out altogether.
  EXPECT_EQ(recording_source_to_json(RecordingSource{}).dump(), R"({"kind":"microphone","device":null})");
  EXPECT_EQ(recording_source_to_json(RecordingSource{Kind::SystemAudio, std::nullopt}).dump(),
            R"({"kind":"systemAudio"})");
}

TEST(SettingsReader, UnknownKeysAreSkippedAndDropped) {
  // 200 nested arrays make sure that skipping an unknown value copes with deep nesting.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  AppSettings s = read_ok(minimal(R"(,"theme":"dark","nested":)" + deep));
  auto text = write_app_settings(s);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("\"theme\""), std::string::npos);
  EXPECT_EQ(text->find("nested"), std::string::npos);

  // Unknown keys are tolerated inside a provider as well, although its "config" and model entries
  // refuse them. A key pasted into the file is therefore read past and is gone after the next
  // save.
  AppSettings with_keys = read_ok(with_provider(provider(R"(,"api_key":"secret","has_api_key":true)")));
  auto written = write_app_settings(with_keys);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->find("secret"), std::string::npos);
  EXPECT_EQ(written->find("has_api_key"), std::string::npos);
}

TEST(AiSection, ProviderDefaultsLimitsAndLayout) {
  AppSettings s = read_ok(with_provider(provider()));
  ASSERT_EQ(s.ai.byok.providers.size(), 1u);
  const auto& p = s.ai.byok.providers[0];
  EXPECT_FALSE(p.preset_id);
  EXPECT_FALSE(p.is_builtin);
  EXPECT_FALSE(p.credential_ref);
  EXPECT_EQ(p.config, ProviderRequestConfig{});
  // An explicit empty list means no providers; the built-in ones are not put back.
  EXPECT_EQ(read_ok(with_ai(R"({"byok":{"providers":[]}})")).ai.byok.providers.size(), 0u);

  // Passes the number as raw JSON text, so the digits reach the reader without first going through
  // a C++ number.
  auto tokens = [](const std::string& value) {
    return read_ok(with_provider(provider("", R"({"max_output_tokens":)" + value + "}")))
        .ai.byok.providers[0]
        .config.max_output_tokens;
  };
  EXPECT_EQ(tokens("0"), 0u);
  // The largest u64 has to come back exactly. Passing through a double would round it up to
  // 18446744073709551616.
  EXPECT_EQ(tokens("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(tokens("null"), std::nullopt);

  auto text = write_app_settings(s);
  ASSERT_TRUE(text);
  // The fragment pins key order, two-space indentation and explicit nulls for unset values. Its
  // last line, `},`, also shows that another section follows "ai".
  EXPECT_NE(text->find(R"(
    "byok": {
      "providers": [
        {
          "id": "p1",
          "preset_id": null,
          "is_builtin": false,
          "name": "P",
          "protocol": "openai_chat_completions",
          "api_base_url": "https://x",
          "models": [
            {
              "id": "m",
              "name": "M"
            }
          ],
          "config": {
            "max_output_tokens": null,
            "output_token_parameter": "max_completion_tokens",
            "reasoning_effort": "default"
          },
          "credential_ref": null
        }
      ]
    }
  },)"),
            std::string::npos)
      << *text;
  // The default model names a provider that is not in the list; neither reading nor writing checks
  // that link, and the name is kept.
  AppSettings empty_list =
      read_ok(with_ai(R"({"default_model":{"provider_id":"nobody","model_id":"m"},"byok":{"providers":[]}})"));
  auto empty_text = write_app_settings(empty_list);
  ASSERT_TRUE(empty_text);
  EXPECT_NE(empty_text->find("\"providers\": []"), std::string::npos);
  EXPECT_NE(empty_text->find("\"provider_id\": \"nobody\""), std::string::npos);

  // The copy leaves `s` as it was, since `p` refers into it.
  ProviderConfig keyed = p;
  keyed.credential_ref = "ref";
  // The view replaces "credential_ref" with the boolean passed in, so the reference itself does
  // not appear in it.
  EXPECT_EQ(provider_view_to_json(keyed, true).dump(),
            R"({"id":"p1","preset_id":null,"is_builtin":false,"name":"P","protocol":"openai_chat_completions",)"
            R"("api_base_url":"https://x","models":[{"id":"m","name":"M"}],"config":{"max_output_tokens":null,)"
            R"("output_token_parameter":"max_completion_tokens","reasoning_effort":"default"},"has_api_key":true})");
}

TEST(AiSection, BuiltinProvidersComeFromThePresets) {
  auto first = builtin_provider_configs();
  auto second = builtin_provider_configs();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].preset_id, "deepseek");
  EXPECT_EQ(first[1].preset_id, "openai");
  EXPECT_EQ(first[0].config.output_token_parameter, OutputTokenParameter::MaxTokens);
  EXPECT_EQ(first[1].config.output_token_parameter, OutputTokenParameter::MaxCompletionTokens);
  // The size check above is an ASSERT because this loop indexes both lists without further checks.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(first[i].is_builtin);
    EXPECT_FALSE(first[i].credential_ref);
    EXPECT_EQ(first[i].id.size(), 36u);
    // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits and a hyphen
    // come before it.
    EXPECT_EQ(first[i].id[14], '7');  // version 7
    EXPECT_NE(first[i].id, second[i].id);
    // With the identifiers made equal, comparing whole structs shows that nothing else differs
    // between two calls.
    auto same = second[i];
    same.id = first[i].id;
    EXPECT_EQ(same, first[i]);
  }
  EXPECT_NE(first[0].id, first[1].id);
}

TEST(SettingsWriter, PathsAndEscapes) {
  AppSettings s = read_ok(minimal());
  s.general.recording_dir = "D:\\Audio\\Recordings";
  s.general.ui_locale = "a\"b\tc\x01/é";
  auto text = write_app_settings(s);
  ASSERT_TRUE(text);
  // No comma comes before the line break, which pins "recording_dir" as the last key of "general".
  EXPECT_NE(text->find("\n    \"recording_dir\": \"D:\\\\Audio\\\\Recordings\"\n"), std::string::npos);
  EXPECT_NE(text->find(R"("ui_locale": "a\"b\tc\u0001/é")"), std::string::npos);
  // The text ends at the closing brace, with no final line break.
  EXPECT_EQ(text->back(), '}');
  EXPECT_EQ(text->find('\r'), std::string::npos);

  // The byte 0xff cannot occur in UTF-8. JSON text cannot carry such a path, so the writer returns
  // an error and no text.
  s.model.model_root = std::filesystem::path(std::string("/bad\xff"));
  auto bad = write_app_settings(s);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace brevo::settings
