#include "base/log/log.h"
#include "base/log/rotating_file_sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace brevo::log {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("brevo-log-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(LogLine, UsesLocalTimeLevelAndTarget) {
  ::setenv("TZ", "Asia/Shanghai", 1);
  ::tzset();
  // 2025-03-07 01:05:02 UTC is 09:05:02 in Shanghai.
  auto when = std::chrono::system_clock::from_time_t(1741309502);
  EXPECT_EQ(
      format_log_line(Level::Info, "velmorante_lib::diagnostics", "[app][command] logs_exported file_count=3", when),
      "[2025-03-07][09:05:02][INFO][velmorante_lib::diagnostics] [app][command] logs_exported file_count=3\n");
  // 15:59:59.9 UTC is 23:59:59 local: the local date, not the UTC one.
  auto late = std::chrono::system_clock::from_time_t(1741363199) + std::chrono::milliseconds(900);
  EXPECT_EQ(format_log_line(Level::Warn, "t", "m", late), "[2025-03-07][23:59:59][WARN][t] m\n");
  ::unsetenv("TZ");
  ::tzset();
}

TEST(RotatingFileSink, RotatesAtTheLimitAndKeepsFive) {
  fs::path dir = fresh_dir("rotate");
  for (int i = 1; i <= 5; ++i) {
    std::ofstream(dir / ("app_2020-01-0" + std::to_string(i) + "_00-00-00.log")) << "old" << i;
  }
  auto sink = RotatingFileSink::open({dir, "app", 100, 5});
  ASSERT_TRUE(sink);
  (*sink)->write(std::string(80, 'a'));
  (*sink)->write(std::string(30, 'b'));  // would pass 100 bytes: rotate first
  int rotated = 0;
  bool oldest_present = false;
  for (const auto& entry : fs::directory_iterator(dir)) {
    auto name = entry.path().filename().string();
    if (name.starts_with("app_") && name.ends_with(".log")) ++rotated;
    if (name == "app_2020-01-01_00-00-00.log") oldest_present = true;
  }
  EXPECT_EQ(rotated, 5);
  EXPECT_FALSE(oldest_present);
  EXPECT_EQ(fs::file_size(dir / "app.log"), 30u);
}

TEST(RotatingFileSink, FirstRecordLargerThanLimitGoesIntoEmptyFile) {
  fs::path dir = fresh_dir("big");
  auto sink = RotatingFileSink::open({dir, "app", 10, 5});
  ASSERT_TRUE(sink);
  (*sink)->write(std::string(50, 'x'));
  EXPECT_EQ(fs::file_size(dir / "app.log"), 50u);
}

// A logged value can never start a line of its own nor carry a terminal escape.
TEST(LogLine, EscapesControlCharactersInTargetAndMessage) {
  struct Case {
    std::string message;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"set_ui_locale ui_locale=en\ntouch /tmp/x\n", "set_ui_locale ui_locale=en\\ntouch /tmp/x\\n"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"next\xc2\x85line", "next\\u0085line"},     // U+0085, a line break to some readers
      {"中文 é ü \\ plain", "中文 é ü \\ plain"},  // text and backslashes stay as they are
  };
  auto when = std::chrono::system_clock::from_time_t(1741309502);
  for (const auto& c : cases) {
    std::string line = format_log_line(Level::Info, "t", c.message, when);
    EXPECT_EQ(line.substr(line.find("[t] ") + 4), c.written + "\n") << c.written;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  }
  std::string line = format_log_line(Level::Info, "t\nx", "m", when);
  EXPECT_NE(line.find("[t\\nx] m\n"), std::string::npos) << line;
}

// Values longer than the cap keep their first bytes, never half a character, and say how many
// bytes were left out.
TEST(LogLine, LongValuesAreCutWithAMarker) {
  struct Case {
    std::string value;
    std::string written;
  };
  const std::string e_acute = "\xc3\xa9", han = "\xe4\xb8\xad", emoji = "\xf0\x9f\x98\x80";
  const std::vector<Case> cases = {
      {"", ""},
      {"abcdefgh", "abcdefgh"},
      {"abcdefghi", "abcdefgh...[cut 1 bytes]"},
      {std::string(100, 'z'), "zzzzzzzz...[cut 92 bytes]"},
      {"abcdefg" + e_acute, "abcdefg...[cut 2 bytes]"},
      {"abcdef" + e_acute + "x", "abcdef" + e_acute + "...[cut 1 bytes]"},
      {"abcdef" + han, "abcdef...[cut 3 bytes]"},
      {"abcde" + emoji, "abcde...[cut 4 bytes]"},
      {"abcd" + emoji + "y", "abcd" + emoji + "...[cut 1 bytes]"},
      // The bound holds for the escaped form: control characters count as what they become.
      {"a\nb\x01", "a\\nb\\x01"},
      {"\x01\x01\x01", "\\x01\\x01...[cut 1 bytes]"},
      {"abcdefg\n", "abcdefg...[cut 1 bytes]"},
      {"\xc2\x85\xc2\x85", "\\u0085...[cut 2 bytes]"},
      {"abcdef\x01" + e_acute, "abcdef...[cut 3 bytes]"},
      {"\x01\x01" + e_acute + "x", "\\x01\\x01...[cut 3 bytes]"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_logged_value(c.value, 8), c.written) << c.value;

  // Through the line helpers every text argument is cut on its own; other arguments are not.
  const std::string big(kMaxLoggedValueBytes + 10, 'b');
  const std::string cut = std::string(kMaxLoggedValueBytes, 'b') + "...[cut 10 bytes]";
  auto line = detail::format_logged<std::string, const char*, unsigned long long, std::string_view>(
      "a={} b={} n={} v={}", big, "ok", 123456789012ull, std::string_view(big));
  EXPECT_EQ(line, "a=" + cut + " b=ok n=123456789012 v=" + cut);

  // A value of control characters, four times longer escaped, keeps to the same bound in the
  // written line, and a whole message to its own.
  const std::string controls(kMaxLoggedValueBytes, '\x01');
  std::string escaped_cut;
  for (std::size_t i = 0; i < kMaxLoggedValueBytes / 4; ++i) escaped_cut += "\\x01";
  escaped_cut += "...[cut " + std::to_string(kMaxLoggedValueBytes * 3 / 4) + " bytes]";
  auto when = std::chrono::system_clock::from_time_t(1741309502);
  std::string written = format_log_line(Level::Warn, "t", detail::format_logged<std::string>("v={}", controls), when);
  EXPECT_EQ(written.substr(written.find("] v=") + 4), escaped_cut + "\n");
  EXPECT_EQ(cut_logged_value(std::string(kMaxLoggedMessageBytes, '\x7f'), kMaxLoggedMessageBytes).size(),
            kMaxLoggedMessageBytes + std::string("...[cut 12288 bytes]").size());
}

std::vector<std::pair<std::string, std::string>> log_files_by_name(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::stringstream text;
    text << std::ifstream(entry.path()).rdbuf();
    files.emplace_back(entry.path().filename().string(), text.str());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Rotations within one second each keep their own file, named so that they sort in the order
// they were written; none is overwritten and every one ends in ".log" (pruned and exported).
// Five rotations in a row put at least three into one second however the clock falls.
TEST(RotatingFileSink, RotationsWithinOneSecondLoseNothing) {
  fs::path dir = fresh_dir("same-second");
  auto sink = RotatingFileSink::open({dir, "app", 10, 10});
  ASSERT_TRUE(sink);
  for (int i = 0; i < 6; ++i) (*sink)->write("record" + std::to_string(i) + "\n");  // 8 bytes: each rotates
  auto files = log_files_by_name(dir);                                              // "app.log" sorts before "app_..."
  ASSERT_EQ(files.size(), 6u);
  EXPECT_EQ(files.front().first, "app.log");
  EXPECT_EQ(files.front().second, "record5\n");
  files.erase(files.begin());
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(files[i].first.starts_with("app_") && files[i].first.ends_with(".log")) << files[i].first;
    EXPECT_EQ(files[i].second, "record" + std::to_string(i) + "\n") << files[i].first;
  }
}

// Logs are the user's alone, also when an older build left the folder and file open to others.
TEST(RotatingFileSink, FolderAndFilesArePrivate) {
  mode_t old_mask = ::umask(022);
  fs::path dir = fresh_dir("private");
  fs::permissions(dir, fs::perms(0755));
  std::ofstream(dir / "app.log") << "old\n";
  fs::permissions(dir / "app.log", fs::perms(0644));
  auto sink = RotatingFileSink::open({dir, "app", 10, 5});
  ASSERT_TRUE(sink);
  (*sink)->write("new line\n");  // rotates: the fresh file is made anew
  for (const auto& [path, mode] :
       std::vector<std::pair<fs::path, fs::perms>>{{dir, fs::perms(0700)}, {dir / "app.log", fs::perms(0600)}}) {
    EXPECT_EQ(fs::status(path).permissions(), mode) << path;
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.status().permissions(), fs::perms(0600)) << entry.path();
  }
  ::umask(old_mask);
}

}  // namespace
}  // namespace brevo::log
