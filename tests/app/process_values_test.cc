/*
 * Checks process-wide values that can be set once: a second setter call returns false and changes
 * nothing. The test needs a process in which neither value has been set before.
 */
#include "base/core/process_values.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace brevo {
namespace {

TEST(ProcessValues, FirstSettingWinsAndTheGpuFallbackIsToldOnce) {
  int first_calls = 0;
  int second_calls = 0;
  notify_gpu_fallback_once();  // nothing stored yet: nothing happens, and nothing is used up
  EXPECT_TRUE(set_gpu_fallback_notifier([&] { ++first_calls; }));
  EXPECT_FALSE(set_gpu_fallback_notifier([&] { ++second_calls; }));
  std::vector<std::thread> threads;
  // Eight racing calls must yield one notification; joining them first makes reading the plain
  // counters safe.
  for (int i = 0; i < 8; ++i) threads.emplace_back(notify_gpu_fallback_once);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(first_calls, 1);
  EXPECT_EQ(second_calls, 0);

  EXPECT_TRUE(set_owned_recordings_dir("/data/recordings"));
  EXPECT_FALSE(set_owned_recordings_dir("/elsewhere"));
  EXPECT_EQ(owned_recordings_dir(), std::filesystem::path("/data/recordings"));
}

}  // namespace
}  // namespace brevo
