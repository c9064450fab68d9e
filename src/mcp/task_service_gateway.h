#pragma once

#include <memory>

#include "mcp/task_gateway.h"
#include "task/task_service.h"

namespace brevo::mcp {

// The task module's service as the MCP tools see it: submissions with the source "mcp" and
// the language "auto", and the store's tasks in the words the tools report.
std::shared_ptr<TaskGateway> task_service_gateway(task::TaskService service);

}  // namespace brevo::mcp
