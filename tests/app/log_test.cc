#include "base/log/log.h"
#include "base/log/rotating_file_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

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
  EXPECT_EQ(format_log_line(Level::Info, "velmorante_lib::diagnostics", "[app][command] logs_exported file_count=3", when),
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

}  // namespace
}  // namespace brevo::log
