#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "base/core/app_handle.h"
#include "model/model_service.h"

namespace brevo::model {

// Where the download command reports its analytics events ("model_download_start", ...):
// name and properties; the analytics module fills it when it is part of the build.
using AnalyticsTracker = std::function<void(std::string_view event, const nlohmann::json& properties)>;

// Makes sure every file of every repository a model needs lies verified under the model root:
// files found verified are counted, others are copied from the pre-installed models folder or
// downloaded, then installed. Holds the operation lock for the whole run and publishes its
// progress; on a failure after the first report it publishes exactly one "failed" report.
std::expected<void, ModelError> download_model_run(ModelService& service, AppHandle& app, const std::string& model_id,
                                                   bool repair);

// The command: the run, then "model://state-changed" whatever the outcome, and the analytics.
std::expected<void, ModelError> download_model(ModelService& service, AppHandle& app, const std::string& model_id,
                                               bool repair, const AnalyticsTracker& track = {});

// Copies a pre-installed file into the partial file and checks its size and digest (only its
// size when the catalogue knows no digest: the install step then checks its content).
std::expected<void, ModelError> copy_preinstalled_file(const std::filesystem::path& source,
                                                       const std::filesystem::path& target, const ModelFile& file);

}  // namespace brevo::model
