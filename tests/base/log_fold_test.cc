#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log/log.h"
#include "base/log/repeat_fold.h"

namespace brevo::log {
namespace {

using namespace std::chrono_literals;
using Clock = RepeatFold::Clock;

TEST(RepeatFold, WritesTheFirstThenOneLinePerIntervalWithTheCount) {
  RepeatFold fold(10s, /*burst=*/1);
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

// A burst of a kind is written whole; beyond it one line per interval carries the count, however
// long the flood lasts, and the kind's allowance comes back while it is quiet.
TEST(RepeatFold, ABurstIsWrittenWholeAndAnEndlessFloodCostsALinePerInterval) {
  RepeatFold fold(30s, /*burst=*/3);
  const Clock::time_point t0{};
  auto record = [&](Clock::duration at) { return fold.record(Level::Info, "t", "get {}", "get x", t0 + at); };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(record(i * 1ms), "get x");
  int written = 0;
  for (auto at = Clock::duration(10ms); at <= 1h; at += 10ms) written += record(at).has_value();
  EXPECT_EQ(written, 120);  // one each 30 s
  EXPECT_EQ(record(1h + 15s), std::nullopt);
  EXPECT_EQ(fold.take_due(t0 + 1h + 40s).at(0).message, "get x (repeated 1 times in the last 40 s)");
  // Quiet for three intervals: three lines whole again, then folding.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(record(1h + 130s + i * 1ms), "get x");
  EXPECT_EQ(record(1h + 131s), std::nullopt);
}

TEST(RepeatFold, KindsBeyondTheTableShareOneCount) {
  RepeatFold fold(10s, 1, 2);
  const Clock::time_point t0{};
  EXPECT_EQ(fold.record(Level::Warn, "t", "first {}", "first", t0), "first");
  EXPECT_EQ(fold.record(Level::Warn, "t", "second {}", "second", t0), "second");
  EXPECT_EQ(fold.record(Level::Warn, "t", "third {}", "third", t0), "third");
  EXPECT_EQ(fold.record(Level::Error, "u", "fourth {}", "fourth", t0 + 1s), std::nullopt);
  EXPECT_EQ(fold.record(Level::Warn, "t", "third {}", "third", t0 + 2s), std::nullopt);
  EXPECT_EQ(fold.record(Level::Warn, "t", "first {}", "first", t0 + 3s), std::nullopt);
}

// The accept loop's failures: the first reported at once, then one report per interval with the
// number since the last.
TEST(RepeatThrottle, ReportsTheFirstThenOneCountPerInterval) {
  RepeatThrottle throttle(10s);
  const Clock::time_point t0{};
  EXPECT_EQ(throttle.record(t0), 1u);
  for (int i = 1; i < 100; ++i) EXPECT_EQ(throttle.record(t0 + i * 10ms), std::nullopt);
  EXPECT_EQ(throttle.record(t0 + 10s), 100u);
  EXPECT_EQ(throttle.record(t0 + 11s), std::nullopt);
  EXPECT_EQ(throttle.take_held(t0 + 19s), std::nullopt);
  EXPECT_EQ(throttle.take_held(t0 + 20s), 1u);
}

// Through the log itself, from many threads at once: a flood of one kind of line, at any level,
// costs its burst and a count that comes out when the log is flushed, and a line of another kind
// written amid it is written whole.
TEST(LogFolded, AFloodFromManyThreadsCostsItsBurstAndItsCount) {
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
      for (int i = 0; i < kEach; ++i) info(kChannel, "[test] get task_id={}", t * kEach + i);
    });
  }
  for (auto& thread : threads) thread.join();
  error(kChannel, "[test] task failed: {}", "disk full");
  flush();
  std::stringstream text;
  text << std::ifstream(dir / "app.log").rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), kFoldBurst + 2) << text.str();
  EXPECT_NE(lines[0].find("[INFO][fold_test] [test] get task_id="), std::string::npos) << lines[0];
  EXPECT_NE(lines[kFoldBurst].find("[ERROR][fold_test] [test] task failed: disk full"), std::string::npos);
  EXPECT_NE(lines.back().find(fmt::format(" (repeated {} times in the last ", kThreads * kEach - kFoldBurst)),
            std::string::npos)
      << lines.back();
  set_console(Console::Stdout);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brevo::log
