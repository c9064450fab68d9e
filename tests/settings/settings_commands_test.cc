/*
 * Drives the settings commands as the page would, by name and JSON arguments through the real
 * dispatcher, and compares the exact JSON that comes back. Successful setters must answer the new
 * value, change the running state and reach settings.json; refused arguments and failed saves must
 * change nothing. Most tests therefore look at the answer first and then at the file or a
 * snapshot. Other tests cover simultaneous setters, what the log may reveal, tray labels without a
 * tray and the built-in preset list.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/log/log.h"
#include "settings/settings_format.h"
#include "tests/settings/settings_commands_support.h"

namespace brevo::settings {
namespace {

using testing::read_file;
using testing::SettingsApp;
using testing::UnwritableFolder;

// The steps share one application and run in order, so each getter shows what the setters before
// it left behind, and the last row sums up the general fields. Moving or adding a setter can
// change the answers expected further down.
TEST(SettingsCommands, GettersAndSettersAnswerTheirJsonForms) {
  SettingsApp s;
  ASSERT_TRUE(s.state);
  struct Step {
    std::string command;
    nlohmann::json args;
    std::string answer;
  };
  // Locale texts are kept as given, with their spaces and even when empty, while themes and
  // languages must name a known variant. Switching the source to another kind drops the device, so
  // the closing rows show no device field.
  const std::vector<Step> steps = {
      {"get_ui_theme", {}, R"("system")"},
      {"set_ui_theme", {{"uiTheme", "dark"}}, R"("dark")"},
      {"get_ui_theme", {}, R"("dark")"},
      {"get_ui_locale", {}, R"("system")"},
      {"set_ui_locale", {{"uiLocale", "  zh-Hans "}}, R"("  zh-Hans ")"},
      {"set_ui_locale", {{"uiLocale", ""}}, R"("")"},
      {"get_ui_locale", {}, R"("")"},
      {"get_transcription_language", {}, R"("auto")"},
      {"set_transcription_language", {{"language", "yue"}}, R"("yue")"},
      {"get_transcription_language", {}, R"("yue")"},
      {"get_recording_source", {}, R"({"kind":"microphone","device":null})"},
      {"set_recording_source",
       {{"source", {{"kind", "microphone"}, {"device", "USB Mic"}}}},
       R"({"kind":"microphone","device":"USB Mic"})"},
      {"set_recording_source",
       {{"source", {{"kind", "microphoneAndSystemAudio"}}}},
       R"({"kind":"microphoneAndSystemAudio"})"},
      {"get_recording_source", {}, R"({"kind":"microphoneAndSystemAudio"})"},
      // Only the microphone has a device: any other kind ignores it, whatever it holds.
      {"set_recording_source",
       {{"source", {{"device", {1, 2}}, {"kind", "systemAudio"}, {"extra", {{"x", nullptr}}}}}},
       R"({"kind":"systemAudio"})"},
      {"set_recording_source",
       {{"source", {{"kind", "microphone"}, {"device", nullptr}}}},
       R"({"kind":"microphone","device":null})"},
      {"set_recording_source",
       {{"source", {{"kind", "microphoneAndSystemAudio"}}}},
       R"({"kind":"microphoneAndSystemAudio"})"},
      // The one-member map form names the same variant as its text.
      {"set_ui_theme", {{"uiTheme", {{"dark", nullptr}}}}, R"("dark")"},
      {"set_transcription_language", {{"language", {{"yue", nullptr}}}}, R"("yue")"},
      {"get_speaker_diarization_enabled", {}, "false"},
      {"set_speaker_diarization_enabled", {{"enabled", true}}, "true"},
      {"get_speaker_diarization_enabled", {}, "true"},
      {"get_recording_dir", {}, R"("/home/u/Documents/Brevoscribe/Recordings")"},
      {"set_recording_dir", {{"dir", "/nowhere/at/all"}}, R"("/nowhere/at/all")"},
      {"get_recording_dir", {}, R"("/nowhere/at/all")"},
      {"get_software_update_settings", {}, R"({"check_on_startup_enabled":true})"},
      {"set_update_check_on_startup_enabled", {{"enabled", false}}, R"({"check_on_startup_enabled":false})"},
      {"get_software_update_settings", {}, R"({"check_on_startup_enabled":false})"},
      {"get_analytics_enabled", {}, "true"},
      {"set_analytics_enabled", {{"enabled", false}}, "false"},
      {"get_analytics_enabled", {}, "false"},
      {"get_general_settings",
       {},
       R"({"speaker_diarization_enabled":true,"transcription_language":"yue","auto_start_enabled":false,"ui_locale":"",)"
       R"("ui_theme":"dark","recording_source":{"kind":"microphoneAndSystemAudio"},"recording_dir":"/nowhere/at/all"})"},
  };
  // A mismatch does not stop the loop, so one wrong answer may bring on more in later rows; the
  // first one reported is the place to start.
  for (const auto& step : steps) EXPECT_EQ(s.text(step.command, step.args), step.answer) << step.command;
  // Setting the recording folder only stores the path: the folder is neither created nor required
  // to exist.
  EXPECT_FALSE(std::filesystem::exists("/nowhere/at/all"));

  // Everything set is on disk, and a restart reads it back.
  auto reopened = init_settings_module(s.data_dir, false, testing::fixed_defaults());
  ASSERT_TRUE(reopened);
  // Compares the state loaded afresh from disk with the one still running, which catches a field
  // that was changed in memory but left out of the file.
  EXPECT_EQ((*reopened)->manager->read_settings_snapshot(), s.state->manager->read_settings_snapshot());
  AppSettings after = (*reopened)->manager->read_settings_snapshot();
  EXPECT_FALSE(after.software_update.check_on_startup_enabled);
  EXPECT_FALSE(after.analytics.enabled);
  EXPECT_EQ(after.general.recording_dir, "/nowhere/at/all");
}

// A refusal can come from a wrong type, an unknown variant, a missing field or a text over its
// limit. All of them share one application, so the single comparison of the file at the end covers
// every row.
TEST(SettingsCommands, InvalidArgumentsAreRefusedAndChangeNothing) {
  SettingsApp s;
  ASSERT_TRUE(s.state);
  std::string before = read_file(s.settings_file());
  // A row with an empty failure only has to be refused; its wording is left open.
  struct Case {
    std::string command;
    nlohmann::json args;
    std::string failure;
  };
  // Limits are tested one byte past the edge: 65 for a locale, 1025 for a device name, and a slash
  // plus 4096 letters, 4097 bytes, for a path. The path with a NUL is built with its length, 8,
  // because the plain literal would end at the NUL. When both kind and device are wrong, the
  // complaint is about kind.
  const std::vector<Case> cases = {
      {"set_ui_theme",
       {{"uiTheme", "Dark"}},
       "invalid args `uiTheme` for command `set_ui_theme`: unknown variant `Dark`, expected one of `system`, `light`, "
       "`dark`"},
      {"set_ui_theme",
       {{"uiTheme", 1}},
       "invalid args `uiTheme` for command `set_ui_theme`: invalid type: integer `1`, expected string or map"},
      {"set_transcription_language", {{"language", "zh-CN"}}, ""},
      {"set_transcription_language", {{"language", "ZH"}}, ""},
      {"set_transcription_language",
       {{"language", nullptr}},
       "invalid args `language` for command `set_transcription_language`: invalid type: null, expected string or map"},
      {"set_recording_source",
       {{"source", "microphone"}},
       "invalid args `source` for command `set_recording_source`: invalid type: string \"microphone\", expected "
       "internally "
       "tagged enum RecordingSource"},
      {"set_recording_source",
       {{"source", {{"device", "x"}}}},
       "invalid args `source` for command `set_recording_source`: missing field `kind`"},
      {"set_recording_source",
       {{"source", {{"kind", "speaker"}}}},
       "invalid args `source` for command `set_recording_source`: unknown variant `speaker`, expected one of "
       "`microphone`, `systemAudio`, `microphoneAndSystemAudio`"},
      {"set_recording_source",
       {{"source", {{"kind", 1.5}}}},
       "invalid args `source` for command `set_recording_source`: invalid type: floating point `1.5`, expected variant "
       "identifier"},
      {"set_recording_source",
       {{"source", {{"kind", {1}}, {"device", 2}}}},
       "invalid args `source` for command `set_recording_source`: invalid type: sequence, expected variant identifier"},
      {"set_recording_source",
       {{"source", {{"kind", "microphone"}, {"device", -7}}}},
       "invalid args `source` for command `set_recording_source`: invalid type: integer `-7`, expected a string"},
      {"set_recording_source",
       {{"source", {{"kind", "microphone"}, {"device", {{"a", 1}}}}}},
       "invalid args `source` for command `set_recording_source`: invalid type: map, expected a string"},
      {"set_recording_source",
       {{"source", {{"device", false}}}},
       "invalid args `source` for command `set_recording_source`: missing field `kind`"},
      {"set_recording_source",
       {{"source", "a\x01\x08"}},
       "invalid args `source` for command `set_recording_source`: invalid type: string \"a\\u0001\\b\", expected "
       "internally tagged enum RecordingSource"},
      {"set_ui_theme",
       {{"uiTheme", {{"dark", 1}}}},
       "invalid args `uiTheme` for command `set_ui_theme`: invalid type: map, expected string or map"},
      {"set_ui_locale",
       {{"uiLocale", 5}},
       "invalid args `uiLocale` for command `set_ui_locale`: invalid type: number, expected a string"},
      {"set_recording_dir", nlohmann::json::object(),
       "invalid args `dir` for command `set_recording_dir`: command set_recording_dir missing required key dir"},
      // Texts kept in the settings file are bounded by what they can mean, paths hold no NUL.
      {"set_ui_locale",
       {{"uiLocale", std::string(65, 'x')}},
       "invalid args `uiLocale` for command `set_ui_locale`: text is 65 bytes long, at most 64 are allowed"},
      {"set_ui_locale", {{"uiLocale", std::string(2 << 20, 'x')}}, ""},
      {"set_recording_dir",
       {{"dir", std::string("/tmp/a\0b", 8)}},
       "invalid args `dir` for command `set_recording_dir`: path must not contain a NUL character"},
      {"set_recording_dir",
       {{"dir", "/" + std::string(4096, 'd')}},
       "invalid args `dir` for command `set_recording_dir`: path is 4097 bytes long, at most 4096 are allowed"},
      {"set_recording_source",
       {{"source", {{"kind", "microphone"}, {"device", std::string(1025, 'm')}}}},
       "invalid args `source` for command `set_recording_source`: device name is 1025 bytes long, at most 1024 are "
       "allowed"},
      {"set_speaker_diarization_enabled", {{"enabled", "true"}}, ""},
      {"set_auto_start_enabled", {{"enabled", "true"}}, ""},
      {"set_update_check_on_startup_enabled", {{"enabled", 1}}, ""},
      {"set_analytics_enabled", {{"enabled", nullptr}}, ""},
  };
  for (const auto& c : cases) {
    // Uses call() and not text(), since the failure's JSON type matters here and not just its
    // printed form.
    auto outcome = s.call(c.command, c.args);
    ASSERT_FALSE(outcome) << c.command << " " << c.args.dump();
    // Tells the two sorts of failure apart: bad arguments give a bare string, while a command that
    // ran and failed gives an object with code and message.
    ASSERT_TRUE(outcome.error().is_string()) << c.command << ": a dispatch failure is a bare string";
    if (!c.failure.empty()) {
      EXPECT_EQ(outcome.error().get<std::string>(), c.failure);
    }
  }
  EXPECT_EQ(read_file(s.settings_file()), before);
  // The autostart setter was among the refused calls, and it writes outside the settings file, so
  // its entry is checked separately.
  EXPECT_FALSE(std::filesystem::exists(s.autostart_entry()));
}

// Headless there is no tray: the page's labels, sent at every start, are answered with null.
TEST(SettingsCommands, TrayLabelsWithoutATrayAnswerNull) {
  brevo::testing_support::FakeApp app;
  Dispatcher dispatcher(testing::settings_command_table());
  std::promise<CommandOutcome> answer;
  dispatcher.invoke(CommandCall{"set_tray_menu_labels", nlohmann::json{{"mainWindow", "a"}, {"quit", "b"}}, app,
                                CommandReply([&](const CommandOutcome& o) { answer.set_value(o); })});
  // Blocks until the reply has come, which also keeps the promise alive for the lambda that holds
  // it by reference.
  auto outcome = answer.get_future().get();
  ASSERT_TRUE(outcome) << outcome.error().dump();
  EXPECT_TRUE(outcome->is_null());
}

// Covers setters of several sections, because each must give up its change when the save fails and
// must not answer the new value.
TEST(SettingsCommands, AFailedSaveKeepsTheOldValue) {
  SettingsApp s;
  ASSERT_TRUE(s.state);
  std::string before = read_file(s.settings_file());
  {
    // The folder is locked only inside this block; the getters below run after it has been
    // released.
    UnwritableFolder locked(s.data_dir);
    const std::string write_failed = R"(ERR {"code":"412002","message":"设置写入失败"})";
    EXPECT_EQ(s.text("set_ui_theme", {{"uiTheme", "light"}}), write_failed);
    EXPECT_EQ(s.text("set_speaker_diarization_enabled", {{"enabled", true}}), write_failed);
    EXPECT_EQ(s.text("set_update_check_on_startup_enabled", {{"enabled", false}}), write_failed);
    EXPECT_EQ(s.text("set_analytics_enabled", {{"enabled", false}}), write_failed);
    EXPECT_EQ(s.text("set_recording_source", {{"source", {{"kind", "systemAudio"}}}}), write_failed);
  }
  // The running state must still hold the defaults: a setter that changed memory before a failed
  // save would show up here, although the file looks untouched.
  EXPECT_EQ(s.text("get_ui_theme"), R"("system")");
  EXPECT_EQ(s.text("get_speaker_diarization_enabled"), "false");
  EXPECT_EQ(s.text("get_software_update_settings"), R"({"check_on_startup_enabled":true})");
  EXPECT_EQ(s.text("get_analytics_enabled"), "true");
  EXPECT_EQ(read_file(s.settings_file()), before);
}

// Each setter changes one field of a shared document. If two calls could both start from the same
// old copy, the later save would wipe out the earlier one's field, and that field would be back at
// its default below.
TEST(SettingsCommands, ConcurrentSettersAllLand) {
  SettingsApp s;
  ASSERT_TRUE(s.state);
  std::vector<std::pair<std::string, nlohmann::json>> calls = {
      {"set_ui_theme", {{"uiTheme", "light"}}},
      {"set_ui_locale", {{"uiLocale", "ko"}}},
      {"set_transcription_language", {{"language", "fil"}}},
      {"set_recording_source", {{"source", {{"kind", "systemAudio"}}}}},
      {"set_speaker_diarization_enabled", {{"enabled", true}}},
      {"set_recording_dir", {{"dir", "/rec"}}},
      {"set_update_check_on_startup_enabled", {{"enabled", false}}},
      {"set_analytics_enabled", {{"enabled", false}}},
  };
  // Twenty calls at once: the eight fields above, and twelve more locale changes before them.
  std::vector<std::pair<std::string, nlohmann::json>> all;
  // These twelve write the same field with the values x0 to x11, so they contend for one value as
  // well as for the file.
  for (int i = 0; i < 12; ++i) all.push_back({"set_ui_locale", {{"uiLocale", "x" + std::to_string(i)}}});
  std::vector<std::thread> threads;
  // Sized before any thread starts, so each thread writes only its own slot and the vector never
  // moves; that is why no lock is needed.
  std::vector<std::optional<CommandOutcome>> results(20);
  for (int i = 0; i < 12; ++i) threads.emplace_back([&, i] { results[i] = s.call(all[i].first, all[i].second); });
  // The first batch must be finished before the eight setters start. Otherwise one of its locale
  // changes could land after "ko" and the check of ui_locale would depend on timing.
  for (auto& t : threads) t.join();
  threads.clear();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The index is captured by value since the loop goes on changing it while the thread runs.
    // Slots 12 to 19 follow the first batch.
    threads.emplace_back([&, i] { results[12 + i] = s.call(calls[i].first, calls[i].second); });
  }
  for (auto& t : threads) t.join();
  // Asks for two things: that the slot was filled and that the call in it succeeded.
  for (const auto& r : results) EXPECT_TRUE(r && r->has_value());
  // Parses the file itself and not the running state, so that a change which reached memory but
  // was overwritten on disk is noticed. The last line then requires the two to agree.
  auto on_disk = read_app_settings(read_file(s.settings_file()), testing::fixed_defaults());
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->general.ui_theme, UiTheme::Light);
  EXPECT_EQ(on_disk->general.ui_locale, "ko");
  EXPECT_EQ(on_disk->general.transcription_language, TranscribeLanguage::Fil);
  EXPECT_EQ(on_disk->general.recording_source.kind, RecordingSource::Kind::SystemAudio);
  EXPECT_TRUE(on_disk->general.speaker_diarization_enabled);
  EXPECT_EQ(on_disk->general.recording_dir, "/rec");
  EXPECT_FALSE(on_disk->software_update.check_on_startup_enabled);
  EXPECT_FALSE(on_disk->analytics.enabled);
  EXPECT_EQ(*on_disk, s.state->manager->read_settings_snapshot());
}

// A setter logs its line once the value is saved. The log may name a theme or a language but not a
// device or a folder, since those come from the user's own machine. The answers of the calls are
// ignored here because only the log matters.
TEST(SettingsCommands, LogLinesFollowTheSaves) {
  SettingsApp s;
  ASSERT_TRUE(s.state);
  auto log_dir = s.temp.path() / "logs";
  // Installed after the application is set up and before the first command, so that the lines of
  // all the calls below go to this folder. The file is named after app_name, hence commands.log.
  ASSERT_TRUE(log::install_file_sink({.dir = log_dir, .app_name = "commands"}));
  s.text("set_ui_theme", {{"uiTheme", "dark"}});
  s.text("set_transcription_language", {{"language", "yue"}});
  s.text("set_recording_source", {{"source", {{"kind", "microphone"}, {"device", "Secret Mic"}}}});
  s.text("set_recording_dir", {{"dir", "/private/folder"}});
  {
    // This save must fail, so the log should show the write error and no line that claims an
    // update.
    UnwritableFolder locked(s.data_dir);
    s.text("set_speaker_diarization_enabled", {{"enabled", true}});
  }
  // Needed before the file is read, so that the lines logged so far are in it.
  log::flush();
  std::string text = read_file(log_dir / "commands.log");
  EXPECT_NE(
      text.find("general_settings::general_settings_command] [general_settings][command] set_ui_theme ui_theme=Dark"),
      std::string::npos);
  EXPECT_NE(text.find("[settings][command] transcription_language_updated language=Yue"), std::string::npos);
  // The source line says only whether system audio is included; the device set above must appear
  // nowhere in the whole log.
  EXPECT_NE(text.find("[settings][command] recording_source_updated system_audio=false"), std::string::npos);
  EXPECT_EQ(text.find("Secret Mic"), std::string::npos);
  // The line break in the searched text requires that nothing follows the event name, so a path
  // added to this line would fail the test.
  EXPECT_NE(text.find("[settings][command] recording_dir_updated\n"), std::string::npos);
  EXPECT_EQ(text.find("/private/folder"), std::string::npos);
  EXPECT_EQ(text.find("speaker_diarization_updated"), std::string::npos);
  EXPECT_NE(text.find("[settings][repository] write_failed error=创建临时设置失败: "), std::string::npos);
}

// The whole list is compared as one text, so a changed preset, field or order shows up at once.
// The two entries differ in the name of the output limit, max_tokens against
// max_completion_tokens, and both leave the limit itself null.
TEST(SettingsCommands, ByokPresetsAreListedInline) {
  SettingsApp s;
  EXPECT_EQ(
      s.text("list_byok_presets"),
      R"([{"id":"deepseek","name":"DeepSeek","api_base_url":"https://api.deepseek.com","protocol":"openai_chat_completions",)"
      R"("models":[{"id":"deepseek-flash","name":"DeepSeek Flash"}],"config":{"max_output_tokens":null,)"
      R"("output_token_parameter":"max_tokens","reasoning_effort":"default"}},)"
      R"({"id":"openai","name":"OpenAI","api_base_url":"https://api.openai.com/v1","protocol":"openai_chat_completions",)"
      R"("models":[{"id":"gpt-6.1-sol","name":"GPT-6.1 Sol"}],"config":{"max_output_tokens":null,)"
      R"("output_token_parameter":"max_completion_tokens","reasoning_effort":"default"}}])");
}

}  // namespace
}  // namespace brevo::settings
