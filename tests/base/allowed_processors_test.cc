#include "base/core/allowed_processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace brevo {
namespace {

// The processors this process may use now, in order.
std::vector<int> usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> usable;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return usable;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) usable.push_back(cpu);
  }
  return usable;
}

// Narrowed as taskset narrows a program, the count follows the narrowing, not the machine.
TEST(AllowedProcessors, FollowTheThreadsAffinity) {
  const std::vector<int> usable = usable_processors();
  ASSERT_FALSE(usable.empty());
  EXPECT_EQ(allowed_processor_count(), usable.size());
  for (std::size_t allowed : {std::size_t{1}, std::size_t{3}}) {
    if (allowed > usable.size()) continue;
    std::size_t seen = 0;
    std::thread([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < allowed; ++i) CPU_SET(usable[i], &set);
      ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
      seen = allowed_processor_count();
    }).join();
    EXPECT_EQ(seen, allowed);
  }
}

}  // namespace
}  // namespace brevo
