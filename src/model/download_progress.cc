/*
 * Gives download reports their outward form and sends them out: phases become words, a report
 * becomes JSON, and each published report goes to the progress store and then to the app as an
 * event. A failed emit is dropped, so it does not reach the caller.
 */
#include "model/download_progress.h"

#include <algorithm>

#include "model/log_channels.h"

namespace brevo::model {

std::string_view phase_text(DownloadPhase phase) {
  switch (phase) {
    case DownloadPhase::Starting:
      return "starting";
    case DownloadPhase::Downloading:
      return "downloading";
    case DownloadPhase::Verifying:
      return "verifying";
    case DownloadPhase::Completed:
      return "completed";
    case DownloadPhase::Failed:
      return "failed";
  }
  // Reached only by a value outside the enum.
  return "failed";
}

nlohmann::ordered_json to_json(const ModelDownloadProgress& report) {
  nlohmann::ordered_json json;
  json["model_id"] = report.model_id;
  json["phase"] = phase_text(report.phase);
  // Without a file the key stays, with null as its value, so each report has the same eight keys.
  json["file_path"] = report.file_path ? nlohmann::ordered_json(*report.file_path) : nlohmann::ordered_json(nullptr);
  json["downloaded_bytes"] = report.downloaded_bytes;
  json["total_bytes"] = report.total_bytes;
  json["completed_files"] = report.completed_files;
  json["total_files"] = report.total_files;
  json["progress"] = report.progress;
  return json;
}

std::uint8_t running_percent(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0;
  double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  // 2 of 3 bytes give 66, as the cast drops the fraction; 3 of 3 give 99, so 100 never comes from
  // here.
  return static_cast<std::uint8_t>(std::clamp(percent, 0.0, 99.0));
}

void publish_download_progress(ProgressStore& store, AppHandle& app, const ModelDownloadProgress& report) {
  // Stored before the event goes out, so a listener that then reads the store does not find an
  // older report.
  store.store(report);
  if (auto emitted = app.emit(kDownloadEvent, to_json(report)); !emitted) {
    (void)emitted;  // Debug-level note only; the log runs at Info.
  }
}

void emit_model_state_changed(AppHandle& app) {
  if (auto emitted = app.emit(kStateChangedEvent, nullptr); !emitted) {
    (void)emitted;  // Debug-level note only; the log runs at Info.
  }
}

}  // namespace brevo::model
