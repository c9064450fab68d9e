#include "base/memory/memory_return.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace brevo::memory {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t MiB = std::size_t{1} << 20;

// What a parsed burst leaves behind: many small blocks freed, with a few still in use spread
// among them, so the allocator keeps the freed pages amid its arena until a trim. Answers the
// blocks still in use.
std::vector<std::unique_ptr<char[]>> take_and_free_small_blocks(std::size_t total) {
  std::vector<std::unique_ptr<char[]>> blocks;
  blocks.reserve(total / 1024);
  for (std::size_t taken = 0; taken < total; taken += 1024) {
    blocks.emplace_back(new char[1000]);
    std::fill_n(blocks.back().get(), 1000, 'x');
  }
  std::vector<std::unique_ptr<char[]>> kept;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i % 256 == 255) kept.push_back(std::move(blocks[i]));
    blocks[i].reset();
  }
  return kept;
}

// Large work that ended is followed by a trim that gives its memory back; the returner waits for
// work, not on a clock, so nothing is trimmed before any ended.
TEST(MemoryReturner, GivesBackWhatEndedWorkFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps its own pages";
#endif
  MemoryReturner returner(TrimPolicy{.first_delay = 10ms, .spacing = 50ms});
  const std::size_t before = resident_bytes();
  std::vector<std::unique_ptr<char[]>> kept;
  std::thread([&] { kept = take_and_free_small_blocks(192 * MiB); }).join();
  const std::size_t held = resident_bytes();
  ASSERT_GT(held, before + 128 * MiB) << "the allocator gave the blocks back by itself";
  // The returner waits for work to end, not on a clock: no trim has run.
  EXPECT_EQ(returner.trims(), 0u);

  large_work_ended(kLargeWorkBytes - 1);  // too small to be worth a trim
  large_work_ended(192 * MiB);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while ((resident_bytes() > before + 64 * MiB || returner.trims() == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LT(resident_bytes(), before + 64 * MiB) << "held " << held / MiB << " MiB";
  EXPECT_GE(returner.trims(), 1u);
}

// The returner's thread ends with its object at once, also in the middle of its pauses.
TEST(MemoryReturner, EndsWithItsObjectAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  {
    MemoryReturner returner(TrimPolicy{.first_delay = 1h, .spacing = 1h});
    large_work_ended(64 * MiB);
  }
  { MemoryReturner returner(TrimPolicy{}); }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  large_work_ended(64 * MiB);  // with no returner running: nothing happens
}

TEST(ResidentBytes, ReadsThisProcess) {
  const std::size_t resident = resident_bytes();
  EXPECT_GT(resident, 1 * MiB);
  EXPECT_LT(resident, 64 * 1024 * MiB);
}

}  // namespace
}  // namespace brevo::memory
