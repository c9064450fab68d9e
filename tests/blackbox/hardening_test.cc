#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/blackbox/black_box_app.h"

namespace brevo::blackbox {
namespace {

namespace fs = std::filesystem;

std::string program_log(const BlackBoxApp& app) { return read_text(app.log_dir() / "velmorante.log"); }

// Waits until the program has printed `text`, at most `timeout`.
bool wait_for_output(const BlackBoxApp& app, const std::string& text, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (app.output().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A value from the page that holds line feeds stays inside its own log line.
TEST(BlackBoxHardening, LoggedValuesCannotForgeLogLines) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  EXPECT_EQ(app.call("set_ui_locale", {{"uiLocale", "en\ntouch /tmp/x\n"}}).status, 200);
  EXPECT_EQ(app.stop(), 0);
  std::string log = program_log(app);
  EXPECT_NE(log.find("set_ui_locale ui_locale=en\\ntouch /tmp/x\\n\n"), std::string::npos) << log;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("[")) << line;
}

// Outside values of any size reach the log only cut, with a marker that says how much was left
// out: command arguments named in the lines of failed commands, and the page's own records.
TEST(BlackBoxHardening, LoggedValuesAreCutWithAMarker) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  // Large, yet well within what the bridge takes in one command.
  const std::string huge(512 << 10, 'v');
  const std::string kept(4096, 'v');
  const std::string marker = "...[cut 520192 bytes]";  // 512 KiB less the 4,096 bytes kept
  // A multi-byte character across the cap is left out whole.
  const std::string wide = std::string(4095, 'w') + "\u00e9" + std::string(1000, 'w');
  app.call("save_byok_provider", {{"input",
                                   {{"id", huge},
                                    {"name", "n"},
                                    {"api_base_url", "https://x.example"},
                                    {"models", {{{"id", "m"}, {"name", ""}}}}}}});
  app.call(
      "test_byok_connection",
      {{"input", {{"api_base_url", "http://127.0.0.1:1"}, {"api_key", "k"}, {"model", {{"id", huge}, {"name", ""}}}}}});
  EXPECT_EQ(app.call("plugin:log|log", {{"level", 4}, {"message", huge}, {"location", huge}}).status, 200);
  EXPECT_EQ(app.call("plugin:log|log", {{"level", 4}, {"message", wide}}).status, 200);
  EXPECT_EQ(app.stop(), 0);

  const std::string log = program_log(app);
  EXPECT_LT(log.size(), 64u * 1024u);
  // The debug form Some("...") is the value: its six leading bytes count towards the cap.
  EXPECT_NE(log.find("provider_save_failed provider_id=Some(\"" + std::string(4090, 'v') + "...[cut 520200 bytes]"),
            std::string::npos);
  EXPECT_NE(log.find("test_failed provider_id=None model=" + kept + marker + " elapsed_ms="), std::string::npos);
  EXPECT_NE(log.find("[WARN][webview:" + kept + marker + "] " + kept + marker + "\n"), std::string::npos);
  EXPECT_NE(log.find("[WARN][webview] " + std::string(4095, 'w') + "...[cut 1002 bytes]\n"), std::string::npos);
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 9u * 1024u) << line.substr(0, 200);
}

// export_logs writes only to an absolute path of a new or regular file, never through a link; a
// refusal names the system's reason in the log, a success logs no error.
TEST(BlackBoxHardening, ExportLogsWritesOnlyWhereItMay) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  fs::path victim = app.home() / "shell-start-up";
  std::ofstream(victim) << "keep me\n";
  fs::create_symlink(victim, app.home() / "link.txt");

  for (const std::string& target : {(app.home() / "link.txt").string(), std::string("relative.txt"),
                                    (app.home() / "no-such-folder" / "x.txt").string()}) {
    auto refused = app.call("export_logs", {{"path", target}});
    EXPECT_EQ(refused.status, 400) << target;
    EXPECT_EQ(refused.json()["code"], "400001") << target << " " << refused.body;
  }
  EXPECT_EQ(read_text(victim), "keep me\n");

  auto exported = app.call("export_logs", {{"path", (app.home() / "export.txt").string()}});
  EXPECT_EQ(exported.status, 200) << exported.body;
  EXPECT_TRUE(read_text(app.home() / "export.txt").starts_with("===== velmorante.log =====\n"));
  EXPECT_EQ(app.stop(), 0);

  std::string log = program_log(app);
  EXPECT_EQ(log.find("export task failed"), std::string::npos) << log;
  EXPECT_NE(log.find("[system][error] file source=cannot open " + (app.home() / "no-such-folder").string() +
                     ": No such file or directory"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("logs_exported file_count="), std::string::npos);
}

fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::mask; }

// The transcripts, their write-ahead log and the logs are the user's alone, also in folders an
// older build left open to others (repaired at the next start).
TEST(BlackBoxHardening, DataAndLogsArePrivate) {
  mode_t old_mask = ::umask(022);
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  auto expect_private = [&](const std::string& when) {
    for (const fs::path& folder : {app.data_dir(), app.log_dir()})
      EXPECT_EQ(mode_of(folder), fs::perms(0700)) << when << folder;
    for (const fs::path& file :
         {app.data_dir() / "velmorante.db", app.data_dir() / "velmorante.db-wal", app.log_dir() / "velmorante.log"}) {
      ASSERT_TRUE(fs::exists(file)) << when << file;
      EXPECT_EQ(mode_of(file), fs::perms(0600)) << when << file;
    }
    for (const fs::path& folder : {app.data_dir(), app.log_dir()}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_symlink()) {
          EXPECT_EQ(mode_of(entry.path()) & fs::perms(0077), fs::perms::none) << when << entry.path();
        }
      }
    }
  };
  expect_private("first start: ");
  EXPECT_EQ(app.stop(), 0);

  for (const fs::path& folder : {app.data_dir(), app.log_dir()}) fs::permissions(folder, fs::perms(0755));
  for (const fs::path& file : {app.data_dir() / "velmorante.db", app.log_dir() / "velmorante.log"}) {
    fs::permissions(file, fs::perms(0644));
  }
  BlackBoxApp::Options again;
  again.home = app.home();
  BlackBoxApp second(again);
  ASSERT_TRUE(second.started()) << second.output();
  expect_private("after an older build: ");
  ::umask(old_mask);
}

// One data folder, one program: a launch with another runtime folder, or none, hands over to the
// first and ends without touching the data.
TEST(BlackBoxHardening, OneProgramPerDataFolderWhateverTheRuntimeFolder) {
  BlackBoxApp first;
  ASSERT_TRUE(first.started()) << first.output();
  fs::create_directories(first.home() / "other-runtime");
  int handed_over = 0;
  for (const std::string& runtime : {(first.home() / "other-runtime").string(), std::string()}) {
    BlackBoxApp::Options again;
    again.home = first.home();
    again.extra_env["XDG_RUNTIME_DIR"] = runtime;
    again.start_timeout = std::chrono::seconds(10);
    BlackBoxApp second(again);
    EXPECT_FALSE(second.started()) << "runtime folder '" << runtime << "'\n" << second.output();
    EXPECT_EQ(second.wait_exit(std::chrono::seconds(10)), 0) << runtime;
    ++handed_over;
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t count = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      seen = first.output();
      count = 0;
      for (auto at = seen.find("second_instance_notified"); at != std::string::npos;
           at = seen.find("second_instance_notified", at + 1)) {
        ++count;
      }
      if (count >= static_cast<std::size_t>(handed_over)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(count, static_cast<std::size_t>(handed_over)) << "runtime folder '" << runtime << "'";
  }
  EXPECT_EQ(first.call("get_ui_theme").status, 200);
  EXPECT_EQ(first.stop(), 0);
}

// The first program killed outright leaves its socket behind; the next start runs normally and
// is itself reached by a later launch.
TEST(BlackBoxHardening, LeftoverInstanceSocketDoesNotBlockTheNextStart) {
  BlackBoxApp first;
  ASSERT_TRUE(first.started()) << first.output();
  first.kill_hard();
  fs::path socket = first.home() / "runtime" / "com.brevoscribe" / "instance.sock";
  ASSERT_TRUE(fs::exists(fs::symlink_status(socket)));

  BlackBoxApp::Options again;
  again.home = first.home();
  BlackBoxApp restarted(again);
  ASSERT_TRUE(restarted.started()) << restarted.output();
  EXPECT_EQ(restarted.call("get_ui_theme").status, 200);

  again.start_timeout = std::chrono::seconds(10);
  BlackBoxApp later(again);
  EXPECT_FALSE(later.started());
  EXPECT_EQ(later.wait_exit(std::chrono::seconds(10)), 0);
  EXPECT_TRUE(wait_for_output(restarted, "second_instance_notified", std::chrono::seconds(10))) << restarted.output();
  EXPECT_EQ(restarted.stop(), 0);
}

// A FIFO named like media in an imported folder is passed over: a dozen such imports at once hold
// no command thread, and another command still answers at once.
TEST(BlackBoxHardening, AFifoInAnImportedFolderHoldsNoCommandThread) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  ASSERT_EQ(app.call("get_ui_theme").status, 200);
  fs::path folder = app.home() / "drop";
  fs::create_directories(folder);
  ASSERT_EQ(::mkfifo((folder / "x.ts").c_str(), 0600), 0);
  std::ofstream(folder / "notes.txt") << "not media\n";

  constexpr int kImports = 12;
  std::vector<HttpAnswer> imports(kImports);
  std::vector<std::thread> callers;
  for (int i = 0; i < kImports; ++i) {
    callers.emplace_back([&, i] { imports[i] = app.call("import_media", {{"paths", {folder.string()}}}); });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto asked = std::chrono::steady_clock::now();
  auto theme = app.call("get_ui_theme");
  auto waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  std::printf("get_ui_theme answered in %.3f s during %d imports of a folder with a FIFO\n", waited, kImports);
  // A reader stuck in open() goes on once a writer comes and goes, so the test always ends.
  auto release = [&] {
    for (int i = 0; i < kImports; ++i) ::close(::open((folder / "x.ts").c_str(), O_WRONLY | O_NONBLOCK));
  };
  release();
  for (auto& caller : callers) {
    release();
    caller.join();
  }
  EXPECT_EQ(theme.status, 200) << theme.body;
  EXPECT_LT(waited, 3.0);
  for (const auto& imported : imports) {
    EXPECT_EQ(imported.status, 400) << imported.body;
    EXPECT_EQ(imported.json()["code"], "408008") << imported.body;
  }
}

// A path that holds a NUL, or is longer than a path can be, is refused by every command that
// takes one, as a wrongly typed argument is; nothing is written under the shortened name.
TEST(BlackBoxHardening, PathsWithANulAreRefusedByEveryCommand) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  const std::string home = app.home().string();
  const std::string nul("\0", 1);
  struct Case {
    std::string command;
    std::string key;
    nlohmann::json value;
    fs::path must_not_exist;
  };
  const std::vector<Case> cases = {
      {"export_logs", "path", home + "/out.txt" + nul + ".log", app.home() / "out.txt"},
      {"export_logs", "path", home + "/" + std::string(4096, 'e'), {}},
      {"import_media", "paths", {home + "/a.mp3", home + "/b.mp3" + nul + ".txt"}, {}},
      {"set_recording_dir", "dir", home + "/rec" + nul + "x", {}},
      {"change_model_root", "newRoot", home + "/models" + nul + "x", app.home() / "models"},
  };
  for (const auto& c : cases) {
    auto refused = app.call(c.command, {{c.key, c.value}});
    EXPECT_EQ(refused.status, 400) << c.command << " " << refused.body;
    auto text = refused.json();
    ASSERT_TRUE(text.is_string()) << c.command << " " << refused.body;
    EXPECT_TRUE(
        text.get<std::string>().starts_with("invalid args `" + c.key + "` for command `" + c.command + "`: path "))
        << text;
    if (!c.must_not_exist.empty()) {
      EXPECT_FALSE(fs::exists(c.must_not_exist)) << c.command;
    }
  }
  EXPECT_EQ(app.call("list_active_tasks").json(), nlohmann::json::array());
  EXPECT_EQ(read_text(app.data_dir() / "settings.json").find("/rec"), std::string::npos);
  EXPECT_EQ(app.stop(), 0);
}

// Texts kept in the settings file are bounded by what they can mean, so a page cannot grow the
// file that every later change rewrites; the longest meaningful values are still taken. Without a
// window there is no tray, and its labels are answered with null.
TEST(BlackBoxHardening, StoredTextsAreBoundedAndTrayLabelsNeedNoTray) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  const std::string huge(2 << 20, 'x');
  struct Case {
    std::string command;
    nlohmann::json args;
    bool accepted;
  };
  // The longest meaningful values first, so a refusal that failed would grow the file after them.
  const std::vector<Case> cases = {
      {"set_ui_locale", {{"uiLocale", std::string(64, 'l')}}, true},
      {"set_recording_dir", {{"dir", "/" + std::string(4095, 'd')}}, true},
      {"set_recording_source", {{"source", {{"kind", "microphone"}, {"device", std::string(1024, 'm')}}}}, true},
      {"set_tray_menu_labels", {{"mainWindow", "主窗口"}, {"quit", "退出"}}, true},
      {"set_ui_locale", {{"uiLocale", huge}}, false},
      {"set_ui_locale", {{"uiLocale", std::string(65, 'l')}}, false},
      {"set_recording_dir", {{"dir", "/" + huge}}, false},
      {"set_recording_source", {{"source", {{"kind", "microphone"}, {"device", huge}}}}, false},
      {"set_tray_menu_labels", {{"mainWindow", huge}, {"quit", "Quit"}}, false},
      {"set_tray_menu_labels", {{"mainWindow", "主窗口"}, {"quit", std::string(257, 'q')}}, false},
  };
  for (const auto& c : cases) {
    auto answer = app.call(c.command, c.args);
    EXPECT_EQ(answer.status, c.accepted ? 200 : 400) << c.command << " " << answer.body.substr(0, 200);
    if (!c.accepted) {
      EXPECT_NE(answer.body.find("at most"), std::string::npos) << answer.body.substr(0, 200);
    }
  }
  EXPECT_EQ(app.call("set_tray_menu_labels", {{"mainWindow", ""}, {"quit", ""}}).body, "null");
  auto size = fs::file_size(app.data_dir() / "settings.json");
  std::printf("settings.json holds %ju bytes after the bounded texts\n", static_cast<std::uintmax_t>(size));
  EXPECT_LT(size, 16u * 1024u);
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace brevo::blackbox
