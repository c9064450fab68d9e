#include "base/core/allowed_processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace brevo {

std::size_t allowed_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
  // No affinity to read (a machine with more processors than the set holds): the machine's count.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace brevo
