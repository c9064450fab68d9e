#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/download_client.h"
#include "model/download_progress.h"
#include "model/fair_lock.h"
#include "model/model_error.h"
#include "settings/settings_manager.h"
#include "transcribe_core/resources/model_resources.h"

namespace brevo::model {

struct VadFiles {
  std::filesystem::path config;
  std::filesystem::path cmvn;
  std::filesystem::path model;
};

struct PunctuationFiles {
  std::filesystem::path config;
  std::filesystem::path tokens;
  std::filesystem::path model;
};

// The file paths the engines of the default model are built from.
struct TranscriberResources {
  std::string model_id;
  std::filesystem::path vad_dir;
  std::filesystem::path speaker_dir;
  transcribe::ModelResources asr;
  std::optional<PunctuationFiles> punctuation;
  transcribe::AsrEngineKind engine_type;
  bool cpu_only = false;
};

// The repository checks and removals, one at a time in the whole process (the repository file
// lock), and the HTTP client of downloads.
class ModelManager {
 public:
  explicit ModelManager(DownloadClientConfig client_config = {}) : client_(std::move(client_config)) {}

  std::expected<bool, ModelError> validate_repository(const std::filesystem::path& root, std::string_view dir);
  std::expected<void, ModelError> remove_repository(const std::filesystem::path& root, std::string_view dir);

  // Runs `work` while holding the repository file lock.
  template <class F>
  auto with_file_lock(F&& work) {
    std::lock_guard guard(file_lock_);
    return work();
  }
  const DownloadClient& client() const { return client_; }

 private:
  std::mutex file_lock_;
  DownloadClient client_;
};

// The one object through which the program reaches its models: the model folder and the
// default model from the settings, the repository checks, the lock that serialises every
// change of the models or the default, and the last download report.
class ModelService {
 public:
  ModelService(std::shared_ptr<settings::SettingsManager> settings,
               std::optional<std::filesystem::path> preinstalled_models, DownloadClientConfig client_config = {})
      : settings_(std::move(settings)),
        manager_(std::move(client_config)),
        preinstalled_(std::move(preinstalled_models)) {}

  settings::SettingsManager& settings() { return *settings_; }
  ModelManager& manager() { return manager_; }
  FairLock& operation_lock() { return operation_lock_; }
  ProgressStore& progress() { return progress_; }
  const std::optional<std::filesystem::path>& preinstalled_models() const { return preinstalled_; }

  std::expected<bool, ModelError> model_files_ready(const std::filesystem::path& root, const AsrModelDescriptor& model);
  // Verifies every repository the configured default needs and gives its engine files.
  std::expected<TranscriberResources, ModelError> resolve_model_resources();

 private:
  std::shared_ptr<settings::SettingsManager> settings_;
  ModelManager manager_;
  FairLock operation_lock_;
  ProgressStore progress_;
  std::optional<std::filesystem::path> preinstalled_;
};

std::expected<TranscriberResources, ModelError> build_transcriber_resources(const std::filesystem::path& root,
                                                                            const AsrModelDescriptor& model);
VadFiles vad_model_files(const std::filesystem::path& vad_dir);

}  // namespace brevo::model
