/*
 * Drives a running app through its commands and compares the answers with the settings.json in its
 * data directory. One test follows values from a command into the file and on to a second start in
 * the same home. The other damages the file between two starts and expects the program to end.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/blackbox/black_box_app.h"

namespace brevo::blackbox {
namespace {

TEST(BlackBoxSettings, CommandsReadAndWriteTheSettingsFile) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  auto settings_file = app.data_dir() / "settings.json";
  ASSERT_TRUE(std::filesystem::exists(settings_file));

  EXPECT_EQ(app.call("get_ui_theme").json(), "system");
  auto set = app.call("set_ui_theme", {{"uiTheme", "dark"}});
  EXPECT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(app.call("get_ui_theme").json(), "dark");

  // Taken after the accepted change, so the comparison below shows that neither the miscased
  // "Dark" nor the call without its key altered the file.
  std::string before = read_text(settings_file);
  auto invalid = app.call("set_ui_theme", {{"uiTheme", "Dark"}});
  EXPECT_EQ(invalid.status, 400);
  EXPECT_TRUE(invalid.json().get<std::string>().starts_with("invalid args `uiTheme` for command `set_ui_theme`: "));
  auto missing = app.call("set_ui_locale", nlohmann::json::object());
  EXPECT_EQ(missing.json(),
            "invalid args `uiLocale` for command `set_ui_locale`: command set_ui_locale missing required key uiLocale");
  EXPECT_EQ(read_text(settings_file), before);

  EXPECT_EQ(app.call("set_ui_locale", {{"uiLocale", "ja-JP"}}).status, 200);
  EXPECT_EQ(app.stop(), 0);

  // A second start reads what the first saved.
  BlackBoxApp::Options again;
  // The shared home is what links the two runs; the first has stopped by now.
  again.home = app.home();
  BlackBoxApp restarted(again);
  ASSERT_TRUE(restarted.started()) << restarted.output();
  EXPECT_EQ(restarted.call("get_ui_locale").json(), "ja-JP");
  EXPECT_EQ(restarted.call("get_ui_theme").json(), "dark");
}

TEST(BlackBoxSettings, UnreadableSettingsFileStopsStartWithoutTouchingIt) {
  BlackBoxApp first;
  ASSERT_TRUE(first.started()) << first.output();
  EXPECT_EQ(first.stop(), 0);
  auto settings_file = first.data_dir() / "settings.json";
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // it is read back.
  std::ofstream(settings_file, std::ios::trunc) << "{\"schema_version\": 6, broken";
  std::string broken = read_text(settings_file);

  BlackBoxApp::Options again;
  again.home = first.home();
  again.start_timeout = std::chrono::seconds(10);
  BlackBoxApp second(again);
  EXPECT_FALSE(second.started());
  // Tells a program that ended by itself from one that was merely too slow to start.
  EXPECT_EQ(second.wait_exit(std::chrono::seconds(10)), 101);
  EXPECT_NE(second.output().find("failed to initialize settings manager"), std::string::npos) << second.output();
  EXPECT_EQ(read_text(settings_file), broken);
}

}  // namespace
}  // namespace brevo::blackbox
