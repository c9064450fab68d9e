#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/core/app_handle.h"

namespace brevo::model {

enum class DownloadPhase { Starting, Downloading, Verifying, Completed, Failed };

std::string_view phase_text(DownloadPhase phase);

// One progress report of a model download.
struct ModelDownloadProgress {
  std::string model_id;
  DownloadPhase phase = DownloadPhase::Starting;
  std::optional<std::string> file_path;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t completed_files = 0;
  std::uint64_t total_files = 0;
  std::uint8_t progress = 0;
};

// The eight keys in their order.
nlohmann::ordered_json to_json(const ModelDownloadProgress& report);

// Whole percent of done over total, capped at 99 (100 belongs to the final report); 0 for 0.
std::uint8_t running_percent(std::uint64_t done, std::uint64_t total);

// The last published report of the process (one slot, never emptied).
class ProgressStore {
 public:
  void store(const ModelDownloadProgress& report) {
    std::lock_guard lock(mutex_);
    last_ = report;
  }
  std::optional<ModelDownloadProgress> current() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<ModelDownloadProgress> last_;
};

inline constexpr std::string_view kDownloadEvent = "model://download-event";
inline constexpr std::string_view kStateChangedEvent = "model://state-changed";

// Stores the report, then sends it as "model://download-event"; a failed emit is only logged.
void publish_download_progress(ProgressStore& store, AppHandle& app, const ModelDownloadProgress& report);
// Sends "model://state-changed" with a null payload; a failed emit is only logged.
void emit_model_state_changed(AppHandle& app);

}  // namespace brevo::model
