/*
 * Keeps the state of the current live recording and announces changes to the app as numbered
 * events. Methods take the mutex, change the session, then emit while still holding it, so event
 * numbers follow the order of the changes. A snapshot carries the number of the last event, which
 * lets a reader tell which events it already covers. Most updates do nothing when no session is
 * open.
 */
#include "live_recording/board.h"

#include <cmath>

#include "base/analytics/analytics_event.h"
#include "live_recording/log_channels.h"

namespace brevo::live_recording {

namespace {

using Lock = std::lock_guard<std::mutex>;

}  // namespace

std::string_view to_text(LiveRecordingStatus status) {
  switch (status) {
    case LiveRecordingStatus::Recording:
      return "recording";
    case LiveRecordingStatus::Paused:
      return "paused";
    case LiveRecordingStatus::Finishing:
      return "finishing";
  }
  // Reached only if the value matches no enumerator.
  return "recording";
}

nlohmann::ordered_json to_json(const LiveSegment& segment) {
  nlohmann::ordered_json out;
  out["startMs"] = segment.start_ms;
  out["endMs"] = segment.end_ms;
  out["text"] = segment.text;
  return out;
}

nlohmann::ordered_json to_json(const LiveRecordingSnapshot& snapshot) {
  nlohmann::ordered_json out;
  out["seq"] = snapshot.seq;
  out["status"] = to_text(snapshot.status);
  out["recordedMs"] = snapshot.recorded_ms;
  out["segments"] = nlohmann::ordered_json::array();
  for (const LiveSegment& segment : snapshot.segments) out["segments"].push_back(to_json(segment));
  out["pendingSegments"] = snapshot.pending_segments;
  return out;
}

// The caller must hold mutex_, which guards seq_ and is not recursive, so nothing run
// synchronously from app->emit may call back into a locking method here. The number advances even
// when the app is gone or sending fails.
void LiveRecordingBoard::emit(nlohmann::ordered_json fields) {
  ++seq_;
  nlohmann::ordered_json payload;
  payload["seq"] = seq_;
  for (auto& [key, value] : fields.items()) payload[key] = std::move(value);
  auto app = app_.lock();
  if (!app) return;
  if (auto sent = app->emit(kRecordingEvent, payload); !sent) {
    log::warn(logs::kBoard, "[recording][event] emit_failed error={}", sent.error());
  }
}

void LiveRecordingBoard::track_failure(std::string_view code) {
  if (auto app = app_.lock()) analytics::track_analytics_event(*app, analytics::RecordingFail{std::string(code)});
}

// Needs mutex_ held and a session open, because session_ is dereferenced unchecked.
LiveRecordingSnapshot LiveRecordingBoard::snapshot_locked() const {
  return LiveRecordingSnapshot{seq_, session_->status, session_->recorded_ms, session_->segments,
                               session_->pending_segments};
}

LiveRecordingSnapshot LiveRecordingBoard::open_session() {
  Lock lock(mutex_);
  // Discards any earlier session, but seq_ carries on, so numbers do not restart with a new
  // recording.
  session_.emplace();
  emit({{"type", "status"}, {"status", "recording"}, {"recordedMs", 0}});
  return snapshot_locked();
}

std::optional<LiveRecordingSnapshot> LiveRecordingBoard::snapshot() const {
  Lock lock(mutex_);
  if (!session_) return std::nullopt;
  return snapshot_locked();
}

std::vector<LiveSegment> LiveRecordingBoard::segments() const {
  Lock lock(mutex_);
  return session_ ? session_->segments : std::vector<LiveSegment>{};
}

bool LiveRecordingBoard::has_session() const {
  Lock lock(mutex_);
  return session_.has_value();
}

bool LiveRecordingBoard::speech_detected() const {
  Lock lock(mutex_);
  return session_ && session_->speech_detected;
}

std::uint64_t LiveRecordingBoard::recorded_ms() const {
  Lock lock(mutex_);
  return session_ ? session_->recorded_ms : 0;
}

void LiveRecordingBoard::set_status(LiveRecordingStatus status, std::uint64_t recorded_ms) {
  Lock lock(mutex_);
  if (!session_) return;
  session_->status = status;
  session_->recorded_ms = recorded_ms;
  emit({{"type", "status"}, {"status", to_text(status)}, {"recordedMs", recorded_ms}});
}

void LiveRecordingBoard::publish_progress(std::uint64_t recorded_ms, float level) {
  Lock lock(mutex_);
  if (!session_) return;
  session_->recorded_ms = recorded_ms;
  // NaN and infinity have no JSON form, so such a level goes out as null.
  nlohmann::ordered_json level_json = std::isfinite(level) ? nlohmann::ordered_json(level) : nullptr;
  emit({{"type", "progress"},
        {"recordedMs", recorded_ms},
        {"level", level_json},
        {"pendingSegments", session_->pending_segments}});
}

// Sends no event itself; the new count travels with the next progress or segment event.
void LiveRecordingBoard::mark_segment_queued() {
  Lock lock(mutex_);
  if (!session_) return;
  ++session_->pending_segments;
  session_->speech_detected = true;
}

// Call once per queued segment, however many lines it produced. With two pending and three lines,
// the count drops to one and all three events report one.
void LiveRecordingBoard::append_segment(const std::vector<LiveSegment>& lines) {
  Lock lock(mutex_);
  if (!session_) return;
  // The check keeps the count from dropping below zero when nothing was marked as queued.
  if (session_->pending_segments > 0) --session_->pending_segments;
  if (lines.empty()) {
    // Without lines there is no segment event, so a progress event carries the lowered count
    // instead.
    emit({{"type", "progress"},
          {"recordedMs", session_->recorded_ms},
          {"level", 0.0f},
          {"pendingSegments", session_->pending_segments}});
    return;
  }
  for (const LiveSegment& line : lines) {
    emit({{"type", "segment"}, {"segment", to_json(line)}, {"pendingSegments", session_->pending_segments}});
    session_->segments.push_back(line);
  }
}

// Changes the first segment with this start time and returns false if there is none. No event is
// sent and seq_ stays the same; the new text shows in later snapshots.
bool LiveRecordingBoard::edit_segment_text(std::uint64_t start_ms, std::string text) {
  Lock lock(mutex_);
  if (!session_) return false;
  for (LiveSegment& segment : session_->segments) {
    if (segment.start_ms == start_ms) {
      segment.text = std::move(text);
      return true;
    }
  }
  return false;
}

void LiveRecordingBoard::report_recognition_failure() {
  Lock lock(mutex_);
  if (!session_) return;
  // Set before the early return below, so a failed recognition still counts as detected speech.
  session_->speech_detected = true;
  // std::exchange sets the flag and yields its old value, so repeated failures in one session are
  // tracked and announced once.
  if (std::exchange(session_->failure_reported, true)) return;
  const recording::RecordingError error(recording::RecordingError::Kind::TranscriptionFailed);
  track_failure(error.code());
  emit({{"type", "error"}, {"code", error.code()}, {"message", error.message()}});
}

// Unlike a recognition failure, this is reported on every call and needs no open session.
void LiveRecordingBoard::report_recording_error(const recording::RecordingError& error) {
  track_failure(error.code());
  Lock lock(mutex_);
  emit({{"type", "error"}, {"code", error.code()}, {"message", error.message()}});
}

void LiveRecordingBoard::finish_session(std::optional<std::string> result_id) {
  Lock lock(mutex_);
  // Cleared before the event goes out, both under one lock, so no other thread can see the session
  // once the finish is announced. The event is sent even if no session was open, with a null
  // resultId when there is no result.
  session_.reset();
  emit({{"type", "finished"}, {"resultId", result_id ? nlohmann::ordered_json(*result_id) : nullptr}});
}

}  // namespace brevo::live_recording
