#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/core/app_handle.h"
#include "recording/recording_error.h"

// The one place that holds what the page may know of the live recording: status, recorded
// time, recognised lines, segments waiting for recognition. Every change leaves at once as a
// numbered "recording://event", emitted under the board's lock, so numbers follow emission.
namespace brevo::live_recording {

inline constexpr std::string_view kRecordingEvent = "recording://event";

enum class LiveRecordingStatus { Recording, Paused, Finishing };
std::string_view to_text(LiveRecordingStatus status);

struct LiveSegment {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::string text;
  bool operator==(const LiveSegment&) const = default;
};

struct LiveRecordingSnapshot {
  std::uint64_t seq = 0;
  LiveRecordingStatus status = LiveRecordingStatus::Recording;
  std::uint64_t recorded_ms = 0;
  std::vector<LiveSegment> segments;
  std::uint64_t pending_segments = 0;
};

nlohmann::ordered_json to_json(const LiveSegment& segment);
nlohmann::ordered_json to_json(const LiveRecordingSnapshot& snapshot);

class LiveRecordingBoard {
 public:
  explicit LiveRecordingBoard(std::weak_ptr<AppHandle> app) : app_(std::move(app)) {}

  // Replaces any session (silently) with a new one in `recording`, announced by a status event.
  LiveRecordingSnapshot open_session();
  std::optional<LiveRecordingSnapshot> snapshot() const;
  std::vector<LiveSegment> segments() const;
  bool has_session() const;
  bool speech_detected() const;
  std::uint64_t recorded_ms() const;

  // The recorder's reports; nothing happens without a session.
  void set_status(LiveRecordingStatus status, std::uint64_t recorded_ms);
  void publish_progress(std::uint64_t recorded_ms, float level);
  void mark_segment_queued();
  // The recogniser's answer for one queued segment (possibly no lines).
  void append_segment(const std::vector<LiveSegment>& lines);
  // Replaces the text of the first line starting at `start_ms`; false when there is none.
  bool edit_segment_text(std::uint64_t start_ms, std::string text);
  // Once per session: the error event 415014 and its analytics event.
  void report_recognition_failure();
  // Always emits, with or without a session.
  void report_recording_error(const recording::RecordingError& error);
  // Removes the session and announces "finished" with the saved transcript's id (or null).
  void finish_session(std::optional<std::string> result_id);

 private:
  struct Session {
    std::vector<LiveSegment> segments;
    std::uint64_t recorded_ms = 0;
    std::uint64_t pending_segments = 0;
    bool speech_detected = false;
    bool failure_reported = false;
    LiveRecordingStatus status = LiveRecordingStatus::Recording;
  };

  // Called with the lock held.
  void emit(nlohmann::ordered_json fields);
  LiveRecordingSnapshot snapshot_locked() const;
  void track_failure(std::string_view code);

  std::weak_ptr<AppHandle> app_;
  mutable std::mutex mutex_;
  std::optional<Session> session_;
  std::uint64_t seq_ = 0;
};

}  // namespace brevo::live_recording
