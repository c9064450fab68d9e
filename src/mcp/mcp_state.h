#pragma once

#include <memory>

#include "history/history_repository.h"
#include "mcp/task_gateway.h"

namespace brevo::mcp {

// What every MCP request works on: shared handles of the task service and the transcript store.
struct McpState {
  std::shared_ptr<TaskGateway> tasks;
  std::shared_ptr<history::HistoryRepository> history;
};

}  // namespace brevo::mcp
