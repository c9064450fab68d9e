/*
 * Checks the life of the program from outside: starting, answering, logging, refusing a second
 * instance, failing set-up, exiting and restarting. Each test launches the real executable through
 * BlackBoxApp and judges it by its answers, log files, printed output and exit code. Where the log
 * of a normal run is read, the program is stopped first, so the file is complete.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "tests/blackbox/black_box_app.h"

namespace brevo::blackbox {
namespace {

TEST(BlackBoxCore, StartsHeadlessAndAnswersOverTheBridge) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  // The dispatcher's own failures are bare strings; a known command answers.
  auto unknown = app.call("List_history");
  // The capital L is enough to make the command unknown: names are matched by exact case.
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.json(), "Command List_history not found");
  auto tracked = app.call("track_event", {{"name", "x"}, {"props", nullptr}});
  EXPECT_EQ(tracked.status, 200);
  EXPECT_TRUE(tracked.json().is_null());
  auto permission = app.call("open_permission_settings", {{"permission", "systemAudio"}});
  EXPECT_EQ(permission.status, 400);
  // A failure inside a command is an object with a `code`, unlike the bare string above.
  EXPECT_EQ(permission.json()["code"], "415005");
  EXPECT_EQ(app.stop(), 0);
}

TEST(BlackBoxCore, SetupStagesAreLoggedOnceInOrder) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  EXPECT_EQ(app.stop(), 0);
  std::ifstream log(app.log_dir() / "velmorante.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  std::vector<std::string> stages;
  std::regex stage(R"(\[INFO\]\[velmorante_lib\] \[app\]\[startup\] stage=(\w+))");
  // Collects each stage name in file order. Comparing the whole list then fails on a missing,
  // repeated or swapped stage alike.
  for (std::sregex_iterator it(text.begin(), text.end(), stage), end; it != end; ++it) stages.push_back((*it)[1]);
  EXPECT_EQ(stages, (std::vector<std::string>{"setup_started", "runtime_ready", "tray_ready", "database_ready",
                                              "modules_ready", "setup_completed"}));
}

TEST(BlackBoxCore, ExportLogsWritesTheLogFolder) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  auto target = app.home() / "export.txt";
  auto exported = app.call("export_logs", {{"path", target.string()}});
  EXPECT_EQ(exported.status, 200) << exported.body;
  std::ifstream in(target);
  std::string first_line;
  std::getline(in, first_line);
  // The export starts with a heading that names the log file, so this line alone shows that the
  // log folder was read.
  EXPECT_EQ(first_line, "===== velmorante.log =====");
}

TEST(BlackBoxCore, SecondLaunchEndsAtOnceWithZero) {
  BlackBoxApp first;
  ASSERT_TRUE(first.started()) << first.output();
  BlackBoxApp::Options again;
  // Sharing the home folder is what makes the second launch meet the first instance; it then ends
  // by itself without ever counting as started, and with 0 because this is no error.
  again.home = first.home();
  again.start_timeout = std::chrono::seconds(5);
  BlackBoxApp second(again);
  EXPECT_FALSE(second.started());
  EXPECT_EQ(second.wait_exit(std::chrono::seconds(5)), 0);
}

}  // namespace
}  // namespace brevo::blackbox

namespace brevo::blackbox {
namespace {

// Without the ONNX Runtime library beside the executable set-up stops before any later stage.
TEST(BlackBoxCore, MissingOnnxRuntimeStopsSetup) {
  namespace fs = std::filesystem;
  // The process id keeps test runs side by side apart, and the removal clears what an earlier run
  // with the same id may have left.
  fs::path folder = fs::temp_directory_path() / ("brevo-noort-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Only the executable is copied, so the library it looks for in its own folder is not there.
  fs::copy_file(BREVO_EXECUTABLE, folder / "brevoscribe");
  BlackBoxApp::Options options;
  options.executable = folder / "brevoscribe";
  options.start_timeout = std::chrono::seconds(10);
  BlackBoxApp app(options);
  EXPECT_FALSE(app.started());
  // A failed set-up ends the process with its own exit code, 101, so it cannot be mistaken for a
  // normal end.
  EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), 101);
  std::string output = app.output();
  EXPECT_NE(output.find("[ERROR][velmorante_lib] [transcribe][runtime] missing path=" +
                        (folder / "libonnxruntime.so.1").string()),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("Failed to setup app: 缺少 ONNX Runtime 运行库"), std::string::npos) << output;
  // `runtime_ready` is the stage right after `setup_started`, so its absence shows that set-up
  // went no further.
  EXPECT_EQ(output.find("stage=runtime_ready"), std::string::npos);
  std::ifstream crash(app.log_dir() / "crash.log");
  std::string record((std::istreambuf_iterator<char>(crash)), std::istreambuf_iterator<char>());
  // The same message must also reach crash.log, so the failure can be found without the console
  // output.
  EXPECT_NE(record.find("message=Failed to setup app: 缺少 ONNX Runtime 运行库"), std::string::npos);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace brevo::blackbox

namespace brevo::blackbox {
namespace {

TEST(BlackBoxCore, PageCanEndTheProcess) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  // The process may end before the answer is written; the exit itself is what counts.
  app.call("plugin:process|exit", {{"code", 0}});
  // Waits instead of calling `stop`, as the exit has to come from the page's command.
  EXPECT_EQ(app.wait_exit(std::chrono::seconds(10)), 0);
}

}  // namespace
}  // namespace brevo::blackbox

namespace brevo::blackbox {
namespace {

// Counts the starts seen in the output by the address line each one prints; searching on from `at
// + 1` keeps a match from being found twice.
std::size_t url_lines(const std::string& output) {
  std::size_t count = 0;
  for (auto at = output.find("Brevoscribe UI: "); at != std::string::npos;
       at = output.find("Brevoscribe UI: ", at + 1)) {
    ++count;
  }
  return count;
}

TEST(BlackBoxCore, PageCanRestartTheProgram) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  app.call("plugin:process|restart");
  // The restart happens after the call, at no known moment, so the output is polled every 50 ms.
  // If the 20 seconds pass first, the loop ends with a count below 2 and the check after it fails.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (url_lines(app.output()) < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The same process image starts again: set-up runs anew and a fresh address is printed.
  EXPECT_EQ(url_lines(app.output()), 2u) << app.output();
  // A clean stop after the restart shows that the new run can still be reached and ended through
  // the same BlackBoxApp.
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace brevo::blackbox
