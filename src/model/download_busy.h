#pragma once

#include <memory>

#include "base/core/busy_work.h"
#include "model/model_service.h"

namespace brevo::model {

// A model download in progress keeps an unattended restart waiting: the answer is taken from
// the last published progress report.
class ModelDownloadBusy final : public BusyWork {
 public:
  explicit ModelDownloadBusy(std::shared_ptr<ModelService> service) : service_(std::move(service)) {}

  std::optional<std::string> busy_with() const override {
    auto report = service_->progress().current();
    if (!report || report->phase == DownloadPhase::Completed || report->phase == DownloadPhase::Failed) return {};
    return "model_download:" + report->model_id;
  }

 private:
  std::shared_ptr<ModelService> service_;
};

}  // namespace brevo::model
