#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log/log_folded.h"
#include "base/log/repeat_fold.h"

namespace brevo::log {
namespace {

using namespace std::chrono_literals;
using Clock = RepeatFold::Clock;

TEST(RepeatFold, WritesTheFirstThenOneLinePerIntervalWithTheCount) {
  RepeatFold fold(10s);
  const Clock::time_point t0{};
  auto record = [&](std::string_view format, std::string message, Clock::duration at, Level level = Level::Warn,
                    std::string_view target = "t") { return fold.record(level, target, format, message, t0 + at); };

  EXPECT_EQ(record("bad: {}", "bad: a", 0s), "bad: a");
  EXPECT_EQ(record("bad: {}", "bad: b", 1s), std::nullopt);
  EXPECT_EQ(record("bad: {}", "bad: c", 9s), std::nullopt);
  // Another kind (format, level or target) is its own.
  EXPECT_EQ(record("worse: {}", "worse: x", 2s), "worse: x");
  EXPECT_EQ(record("bad: {}", "bad: e", 3s, Level::Error), "bad: e");
  EXPECT_EQ(record("bad: {}", "bad: f", 3s, Level::Warn, "u"), "bad: f");
  // The first after the interval stands for itself and the two folded before it.
  EXPECT_EQ(record("bad: {}", "bad: d", 10s), "bad: d (repeated 3 times in the last 10 s)");
  EXPECT_EQ(record("bad: {}", "bad: g", 15s), std::nullopt);
  // A kind that stayed quiet for a whole interval is written plainly again.
  EXPECT_EQ(record("worse: {}", "worse: y", 30s), "worse: y");
  EXPECT_EQ(fold.owing(), 1u);

  // A count left owed when the kind stops comes out once its interval is over, and only once.
  EXPECT_TRUE(fold.take_due(t0 + 19s).empty());
  auto due = fold.take_due(t0 + 21s);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].level, Level::Warn);
  EXPECT_EQ(due[0].target, "t");
  EXPECT_EQ(due[0].message, "bad: g (repeated 1 times in the last 11 s)");
  EXPECT_TRUE(fold.take_due(t0 + 60s).empty());
  EXPECT_EQ(fold.owing(), 0u);
  // The owed line starts an interval of its own.
  EXPECT_EQ(record("bad: {}", "bad: h", 25s), std::nullopt);
  EXPECT_EQ(fold.take_due(t0 + 26s, /*all=*/true).at(0).message, "bad: h (repeated 1 times in the last 5 s)");
}

TEST(RepeatFold, KindsBeyondTheTableAreWrittenUnfolded) {
  RepeatFold fold(10s, 2);
  const Clock::time_point t0{};
  EXPECT_EQ(fold.record(Level::Warn, "t", "first {}", "first", t0), "first");
  EXPECT_EQ(fold.record(Level::Warn, "t", "second {}", "second", t0), "second");
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(fold.record(Level::Warn, "t", "third {}", "third", t0 + round * 1s), "third");
    EXPECT_EQ(fold.record(Level::Warn, "t", "first {}", "first", t0 + round * 1s + 1ms), std::nullopt);
  }
}

// Through the log itself, from many threads at once: a flood of one kind of warning costs one
// line, and its count comes out when the log is flushed.
TEST(LogFolded, AFloodFromManyThreadsCostsOneLineAndItsCount) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("brevo-log-fold-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  set_console(Console::None);
  ASSERT_TRUE(install_file_sink({dir, "app"}));
  constexpr int kThreads = 8, kEach = 2000;
  constexpr Channel kChannel("fold_test");
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) warn_folded(kChannel, "[test] parse request failed: {}", t * kEach + i);
    });
  }
  for (auto& thread : threads) thread.join();
  flush();
  std::stringstream text;
  text << std::ifstream(dir / "app.log").rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << text.str();
  EXPECT_NE(lines[0].find("[WARN][fold_test] [test] parse request failed: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(fmt::format(" (repeated {} times in the last ", kThreads * kEach - 1)), std::string::npos)
      << lines[1];
  set_console(Console::Stdout);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brevo::log
