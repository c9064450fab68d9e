#include "app/diagnostics/log_export.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace brevo::diagnostics
