#pragma once

#include <memory>
#include <string_view>

#include "history/history_repository.h"

namespace brevo::history {

// The managed state through which the history commands reach the repository.
struct HistoryModuleState {
  static constexpr std::string_view kStateName = "HistoryModuleState";
  std::shared_ptr<HistoryRepository> repository;
};

}  // namespace brevo::history
