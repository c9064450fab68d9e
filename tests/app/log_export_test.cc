#include "app/diagnostics/log_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace brevo::diagnostics {
namespace {

namespace fs = std::filesystem;

TEST(LogExport, JoinsLogFilesOldestFirstWithHeaders) {
  fs::path dir = fs::temp_directory_path() / ("brevo-export-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "b.log") << "second\n";
  std::ofstream(dir / "a.log") << "first";
  std::ofstream(dir / "crash.log") << "crash";
  std::ofstream(dir / "upper.LOG") << "skip";
  std::ofstream(dir / "notes.txt") << "skip";
  auto same = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dir / "a.log", same);
  fs::last_write_time(dir / "b.log", same);  // same time: path order
  fs::last_write_time(dir / "crash.log", same + std::chrono::minutes(1));

  fs::path target = dir / "export.txt";
  auto count = write_log_export(dir, target);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 3u);
  std::stringstream text;
  text << std::ifstream(target).rdbuf();
  EXPECT_EQ(text.str(), "===== a.log =====\nfirst\n===== b.log =====\nsecond\n\n===== crash.log =====\ncrash\n");

  EXPECT_EQ(write_log_export(dir / "missing", target).error().code(), "400001");
  fs::remove_all(dir);
}

// Exporting again into an earlier export kept in the log folder: the target is listed (it ends
// in ".log") but must not be read while it is written, or it would copy itself without end.
TEST(LogExport, NeverReadsTheTargetWhenItLiesInTheLogFolder) {
  fs::path dir = fs::temp_directory_path() / ("brevo-export-self-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "app.log") << "line\n";
  fs::path target = dir / "export.log";
  std::ofstream(target) << std::string(20000, 'x');  // more than one write buffer
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(dir / "app.log", old);
  fs::last_write_time(target, old - std::chrono::minutes(1));  // listed first

  auto count = write_log_export(dir, target);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 1u);
  std::stringstream text;
  text << std::ifstream(target).rdbuf();
  EXPECT_EQ(text.str(), "===== app.log =====\nline\n\n");
  fs::remove_all(dir);
}

std::string read_text(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// The target comes from the page: it is written only when it is an absolute path to a new or
// regular file, never through a symbolic link, and what was there stays intact when refused.
TEST(LogExport, RefusesTargetsThatAreNotAbsoluteNewOrRegularFiles) {
  fs::path dir = fs::temp_directory_path() / ("brevo-export-target-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "logs");
  std::ofstream(dir / "logs" / "app.log") << "line\n";
  std::ofstream(dir / "victim") << "keep me\n";
  fs::create_symlink(dir / "victim", dir / "link");
  fs::create_symlink(dir / "missing", dir / "dangling");
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  for (const fs::path& target : {fs::path("relative.txt"), dir / "link", dir / "dangling", dir / "folder", dir / "fifo",
                                 dir / "no-such-folder" / "x.txt", fs::path("/")}) {
    auto written = write_log_export(dir / "logs", target);
    ASSERT_FALSE(written) << target;
    EXPECT_EQ(written.error().code(), "400001") << target;
  }
  EXPECT_EQ(read_text(dir / "victim"), "keep me\n");
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_FALSE(fs::exists("relative.txt"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  fs::remove_all(dir);
}

// An existing regular file is replaced whole (a hard link to it keeps the old content, which
// shows the rename); the new file, where the user chose, follows the user's umask, and no
// temporary file stays behind.
TEST(LogExport, ReplacesARegularFileAtomicallyAndPrivately) {
  fs::path dir = fs::temp_directory_path() / ("brevo-export-replace-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "logs");
  std::ofstream(dir / "logs" / "app.log") << "line\n";
  fs::path target = dir / "export.txt";
  std::ofstream(target) << std::string(50000, 'o');
  fs::create_hard_link(target, dir / "old-copy");
  mode_t old_mask = ::umask(022);
  auto written = write_log_export(dir / "logs", target);
  ::umask(old_mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(read_text(target), "===== app.log =====\nline\n\n");
  EXPECT_EQ(read_text(dir / "old-copy"), std::string(50000, 'o'));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"export.txt", "logs", "old-copy"}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brevo::diagnostics
