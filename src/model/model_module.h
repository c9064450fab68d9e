#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "model/download_run.h"
#include "model/model_service.h"
#include "model/root_relocation.h"
#include "model/transcriber_slot.h"

namespace brevo::model {

// The model module's managed state: the one ModelService, the transcriber slot that loads
// through it, and what the shell lends it (the folder opener, the analytics tracker).
struct ModelModuleState {
  static constexpr std::string_view kStateName = "ModelModuleState";
  std::shared_ptr<ModelService> service;
  std::shared_ptr<TranscriberSlot> slot;
  FolderOpener open_folder = open_folder_with_desktop;
  AnalyticsTracker track;
};

// Builds the model service on the settings, with the pre-installed models folder when the
// application folder carries one, and the slot whose engines run their models on `executor`.
std::shared_ptr<ModelModuleState> init_model_module(std::shared_ptr<settings::SettingsManager> settings,
                                                    std::optional<std::filesystem::path> preinstalled_models,
                                                    onnx::BlockingExecutor executor = {});

}  // namespace brevo::model
