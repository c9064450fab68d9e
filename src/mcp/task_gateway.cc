/*
 * A gateway with no task service behind it: every submission, even of no files, fails with one
 * fixed message, while listing succeeds with an empty list.
 */
#include "mcp/task_gateway.h"

namespace brevo::mcp {

namespace {

class UnavailableTaskService final : public TaskGateway {
 public:
  std::expected<std::vector<std::string>, std::string> submit_tasks(const std::vector<SubmitFile>&) override {
    return std::unexpected(std::string("file transcription tasks are not available"));
  }
  std::vector<TaskView> list_tasks() override { return {}; }
};

}  // namespace

std::shared_ptr<TaskGateway> task_service_unavailable() { return std::make_shared<UnavailableTaskService>(); }

}  // namespace brevo::mcp
