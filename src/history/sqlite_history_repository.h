#pragma once

#include <memory>

#include "db/pool.h"
#include "history/history_repository.h"

namespace brevo::history {

// The repository over the shared database pool; cannot fail.
std::shared_ptr<HistoryRepository> sqlite_history_repository_new(std::shared_ptr<db::Pool> pool);

// Milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::int64_t repository_clock_ms();

}  // namespace brevo::history
