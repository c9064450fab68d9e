#include "base/memory/memory_return.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace brevo::memory {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t MiB = std::size_t{1} << 20;

// A process whose allocator keeps what was freed until a trim: resident memory follows what is in
// use up, never down, and a trim brings it back to what is in use. Looked at once a second.
struct Timeline {
  std::vector<int> trims;             // seconds at which a trim ran
  std::vector<std::size_t> resident;  // resident memory at each second, after any trim
};

Timeline simulate(const std::function<std::size_t(int)>& in_use, int seconds) {
  const auto start = TrimSchedule::Clock::time_point{} + 1h;
  std::size_t resident = in_use(0);
  TrimSchedule schedule({}, resident, start);
  Timeline run;
  for (int t = 1; t <= seconds; ++t) {
    const auto now = start + std::chrono::seconds(t);
    resident = std::max(resident, in_use(t));
    if (schedule.due(resident, now)) {
      const std::size_t before = resident;
      resident = in_use(t);
      schedule.trimmed(before, resident, now);
      run.trims.push_back(t);
    }
    run.resident.push_back(resident);
  }
  return run;
}

// Seconds between successive trims, the shortest.
int closest_trims(const Timeline& run) {
  int closest = 1 << 30;
  for (std::size_t i = 1; i < run.trims.size(); ++i) closest = std::min(closest, run.trims[i] - run.trims[i - 1]);
  return closest;
}

TEST(TrimSchedule, MemoryThatNeverGrewIsLeftAlone) {
  for (std::size_t growth : {std::size_t{0}, 20 * MiB}) {
    Timeline run = simulate([&](int t) { return 160 * MiB + (t >= 30 ? growth : 0); }, 3600);
    EXPECT_TRUE(run.trims.empty()) << "growth " << (growth / MiB) << " MiB, first trim at " << run.trims.front();
  }
}

// 2 GB taken for ten seconds, then freed: back within seconds, trims no closer than the interval,
// and none once nothing more comes back.
TEST(TrimSchedule, ABurstIsGivenBackSoonAfterItPassed) {
  auto in_use = [](int t) { return (t >= 10 && t < 20 ? 2'100 : 160) * MiB; };
  Timeline run = simulate(in_use, 3600);
  EXPECT_EQ(run.resident[20 + 10 - 1], 160 * MiB);
  EXPECT_GE(closest_trims(run), 5);
  EXPECT_LE(run.trims.size(), 12u);
  EXPECT_LT(run.trims.back(), 600);
}

// Memory that grew and then stays in use is not trimmed over and over; when it is freed long
// after, without resident memory moving, it still comes back within minutes.
TEST(TrimSchedule, MemoryStillInUseStopsTheTrimsButItsLaterFreeingIsCaught) {
  Timeline held = simulate([](int t) { return (t >= 10 ? 2'100 : 160) * MiB; }, 3600);
  EXPECT_LE(held.trims.size(), 10u);
  EXPECT_LT(held.trims.back(), 600);

  Timeline freed = simulate([](int t) { return (t >= 10 && t < 60 ? 2'100 : 160) * MiB; }, 3600);
  auto back = std::find(freed.resident.begin() + 60, freed.resident.end(), 160 * MiB);
  ASSERT_NE(back, freed.resident.end());
  EXPECT_LE(back - freed.resident.begin() + 1, 60 + 120);
}

// A burst that goes on (memory freed and taken again all the time) is trimmed now and then,
// never more often than the interval.
TEST(TrimSchedule, AnOngoingBurstIsTrimmedAtMostOnceAnInterval) {
  Timeline run = simulate([](int t) { return (t >= 10 && t < 310 ? (t % 2 ? 2'100 : 600) : 160) * MiB; }, 600);
  EXPECT_GE(closest_trims(run), 5);
  EXPECT_GE(run.trims.size(), 10u);
  EXPECT_EQ(run.resident[310 + 10 - 1], 160 * MiB);
}

// The looker's thread ends with its object, without waiting out its period.
TEST(MemoryReturner, EndsWithItsObjectAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  { MemoryReturner returner(TrimPolicy{}, std::chrono::hours(1)); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(ResidentBytes, ReadsThisProcess) {
  const std::size_t resident = resident_bytes();
  EXPECT_GT(resident, 1 * MiB);
  EXPECT_LT(resident, 64 * 1024 * MiB);
}

}  // namespace
}  // namespace brevo::memory
