#pragma once

#include <cstddef>

namespace brevo {

// The processors the calling thread may run on (its affinity, as `taskset` or a container's CPU
// set narrows it), at least 1. Threads that compute should be sized by this, not by the machine's
// processor count: more of them than allowed processors only take turns on the same cores.
std::size_t allowed_processor_count();

}  // namespace brevo
