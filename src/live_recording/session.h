#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/core/app_handle.h"
#include "base/error/app_error.h"
#include "history/history_repository.h"
#include "live_recording/board.h"
#include "live_recording/recorder.h"
#include "live_recording/recording_busy.h"
#include "model/transcriber_slot.h"
#include "recording/capture.h"
#include "settings/settings_manager.h"

// One live recording from start to saved transcript: capture, the recorder thread, the
// recogniser thread and the WAV file, driven by start, pause, resume and stop.
namespace brevo::live_recording {

// How a session opens its capture; the sound server by default, a stand-in in tests.
using CaptureStarter =
    std::function<std::expected<recording::CaptureSession, recording::RecordingError>(const recording::Source&)>;

struct LiveSession {
  LiveSession() = default;
  LiveSession(LiveSession&&) = default;
  LiveSession& operator=(LiveSession&&) = default;
  // A session dropped while it runs (its module state destroyed with the program) stops its
  // capture and lets the recorder finish the WAV file before its threads are joined, instead
  // of ending the process on a joinable thread.
  ~LiveSession();

  LiveRecordingBusy::Hold busy;  // first, so it is let go last
  recording::Sender<RecorderCommand> commands;
  std::string id;
  std::string file_path;       // as built from the settings' folder
  std::filesystem::path file;  // where the file lies
  std::string file_name;
  std::optional<recording::CaptureSession> capture;
  std::thread recorder;
  std::future<RecorderOutcome> recorder_outcome;
  std::thread recognizer;
  std::uint64_t started_at_ms = 0;
};

// The live-recording module's managed state, built once at set-up.
struct LiveRecordingModuleState {
  static constexpr std::string_view kStateName = "LiveRecordingModuleState";

  LiveRecordingModuleState(std::filesystem::path data_dir, std::shared_ptr<LiveRecordingBoard> board,
                           std::shared_ptr<model::TranscriberSlot> slot,
                           std::shared_ptr<settings::SettingsManager> settings,
                           std::shared_ptr<history::HistoryRepository> history, CaptureStarter start_capture = {});

  std::filesystem::path data_dir;
  std::shared_ptr<LiveRecordingBoard> board;
  std::shared_ptr<model::TranscriberSlot> slot;
  std::shared_ptr<settings::SettingsManager> settings;
  std::shared_ptr<history::HistoryRepository> history;
  CaptureStarter start_capture;
  // Registered with the application's busy registry by the first start.
  std::shared_ptr<LiveRecordingBusy> busy = std::make_shared<LiveRecordingBusy>();
  bool busy_registered = false;  // guarded by session_lock

  // Serialises start, pause, resume and stop; start only tries it.
  std::mutex session_lock;
  std::optional<LiveSession> session;  // guarded by session_lock
};

std::expected<LiveRecordingSnapshot, AppError> start_live_recording(AppHandle& app, LiveRecordingModuleState& state);
std::expected<LiveRecordingSnapshot, AppError> pause_live_recording(AppHandle& app, LiveRecordingModuleState& state);
std::expected<LiveRecordingSnapshot, AppError> resume_live_recording(AppHandle& app, LiveRecordingModuleState& state);
// The saved transcript's task id.
std::expected<std::string, AppError> stop_live_recording(AppHandle& app, LiveRecordingModuleState& state);
std::optional<LiveRecordingSnapshot> get_live_recording(const LiveRecordingModuleState& state);
std::expected<void, recording::RecordingError> edit_live_recording_segment(LiveRecordingModuleState& state,
                                                                           std::uint64_t start_ms, std::string text);

// The recording folder's file for a session: the time-stamped name, or "<id>.wav" when a file
// of that name exists already.
std::string unique_wav_path(const std::filesystem::path& folder, const std::string& file_name, const std::string& id);

}  // namespace brevo::live_recording
