/*
 * Runs the start-at-login setting through the real commands against a desktop entry in a temporary
 * config folder. The entry on disk decides the answer: reading the general settings looks at it
 * and corrects the stored flag, while the setter creates or removes it. The last test covers the
 * quoting of the Exec value, which both directions rely on to recognize the program's own path.
 */
#include "settings/general/xdg_autostart.h"

#include <gtest/gtest.h>

#include "base/core/app_paths.h"
#include "tests/settings/settings_commands_support.h"

namespace brevo::settings::general {
namespace {

using settings::testing::read_file;
using settings::testing::SettingsApp;
using settings::testing::write_file;

// The answer is compared as text, so the order of the keys counts too. All other fields hold the
// defaults of a fresh SettingsApp, whose documents folder is /home/u/Documents.
std::string general_with_autostart(bool on) {
  return std::string(R"({"speaker_diarization_enabled":false,"transcription_language":"auto","auto_start_enabled":)") +
         (on ? "true" : "false") +
         R"(,"ui_locale":"system","ui_theme":"system","recording_source":{"kind":"microphone","device":null},)"
         R"("recording_dir":"/home/u/Documents/Brevoscribe/Recordings"})";
}

TEST(Autostart, EntryIsCreatedReadBackAndRemoved) {
  SettingsApp s;
  ASSERT_TRUE(s.state);
  EXPECT_EQ(s.text("set_auto_start_enabled", {{"enabled", true}}), general_with_autostart(true));
  std::string entry = read_file(s.autostart_entry());
  auto exe = executable_path();
  ASSERT_TRUE(exe);
  // The program path must stand in quotes right after the fixed head of the entry, and it is the
  // running test binary's own path.
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Brevoscribe\nExec=\"" + exe->string() + "\"\n"),
            std::string::npos)
      << entry;
  EXPECT_TRUE(s.state->manager->read_general_settings().auto_start_enabled);
  EXPECT_EQ(s.text("get_general_settings"), general_with_autostart(true));

  EXPECT_EQ(s.text("set_auto_start_enabled", {{"enabled", false}}), general_with_autostart(false));
  EXPECT_FALSE(std::filesystem::exists(s.autostart_entry()));
  std::string before = read_file(s.settings_file());
  // Switching off a second time finds no entry to remove, which is answered as a failure and
  // leaves the settings file byte for byte as it was.
  EXPECT_EQ(s.text("set_auto_start_enabled", {{"enabled", false}}),
            R"(ERR {"code":"413003","message":"关闭开机自启动失败"})");
  EXPECT_EQ(read_file(s.settings_file()), before);
}

TEST(Autostart, GeneralSettingsFollowTheSystem) {
  SettingsApp s;
  ASSERT_TRUE(s.state);
  auto exe = executable_path();
  ASSERT_TRUE(exe);
  // Registered by hand while the file says false: the getter answers true and stores it.
  write_file(s.autostart_entry(),
             "[Desktop Entry]\nType=Application\nExec=" + desktop_exec_value(exe->string()) + " --x\n");
  EXPECT_EQ(s.text("get_general_settings"), general_with_autostart(true));
  EXPECT_NE(read_file(s.settings_file()).find("\"auto_start_enabled\": true"), std::string::npos);

  struct Case {
    std::string name;
    std::string entry;
  };
  // Each entry exists but does not start this program at login: it is hidden, disabled by the
  // GNOME key, runs something else, or has its Exec line outside the [Desktop Entry] group.
  const std::vector<Case> switched_off = {
      {"hidden", "[Desktop Entry]\nExec=" + desktop_exec_value(exe->string()) + "\nHidden=true\n"},
      {"gnome switch",
       "[Desktop Entry]\nExec=" + desktop_exec_value(exe->string()) + "\nX-GNOME-Autostart-enabled=false\n"},
      {"another program", "[Desktop Entry]\nExec=/usr/bin/other\n"},
      {"exec in another group", "[Other]\nExec=" + desktop_exec_value(exe->string()) + "\n"},
  };
  for (const auto& c : switched_off) {
    write_file(s.autostart_entry(), c.entry);
    EXPECT_EQ(s.text("get_general_settings"), general_with_autostart(false)) << c.name;
    // Sets the stored flag back to true so that the next row's false has to come from its own
    // entry and not from the row before.
    ASSERT_TRUE(
        s.state->manager->update_settings([](settings::AppSettings& a) { a.general.auto_start_enabled = true; }));
  }

  // An entry that cannot be read: the getter fails and nothing is stored.
  std::filesystem::remove(s.autostart_entry());
  // A folder in the entry's place makes reading fail even for a user whom file permissions would
  // not stop.
  std::filesystem::create_directories(s.autostart_entry());
  std::string before = read_file(s.settings_file());
  EXPECT_EQ(s.text("get_general_settings"), R"(ERR {"code":"413001","message":"读取开机自启动状态失败"})");
  EXPECT_EQ(s.text("set_auto_start_enabled", {{"enabled", true}}),
            R"(ERR {"code":"413002","message":"启用开机自启动失败"})");
  EXPECT_EQ(read_file(s.settings_file()), before);
}

TEST(Autostart, ExecValuesRoundTrip) {
  // The second path holds the characters that need care in an Exec value: quotes, dollar,
  // backtick, backslash and percent. Arguments after the quoted program must not leak into the
  // path read back.
  for (std::string path : {"/opt/Brevo Scribe/brevoscribe", "/a/\"quoted\"/$HOME/`x`/back\\slash/100%/bin"}) {
    std::string value = desktop_exec_value(path);
    EXPECT_EQ(value.front(), '"');
    EXPECT_EQ(desktop_exec_program(value), path) << value;
    EXPECT_EQ(desktop_exec_program(value + " --flag"), path);
  }
  EXPECT_EQ(desktop_exec_value("/a b/100%"), "\"/a b/100%%\"");
  // Without quotes the program ends at the first space.
  EXPECT_EQ(desktop_exec_program("/usr/bin/plain --arg"), "/usr/bin/plain");
}

}  // namespace
}  // namespace brevo::settings::general
