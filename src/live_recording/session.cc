/*
 * Runs the life of a live recording: start, pause, resume, stop and saving the transcript. A start
 * takes an engine lease, creates the WAV file, opens capture, then launches the recogniser and
 * recorder threads, which report through the shared board. Audio goes from capture to the recorder
 * and from there as speech segments to the recogniser. Start, pause, resume and stop work under
 * session_lock; reading and editing go straight to the board. Shutdown follows the flow of data:
 * capture first, then the recorder, then the recogniser.
 */
#include "live_recording/session.h"

#include <pthread.h>

#include <chrono>
#include <ctime>

#include "base/analytics/analytics_event.h"
#include "base/error/system_error.h"
#include "base/id/uuid.h"
#include "live_recording/log_channels.h"
#include "live_recording/recognizer.h"

namespace brevo::live_recording {

namespace {

namespace fs = std::filesystem;
using recording::RecordingError;
using Kind = recording::RecordingError::Kind;

constexpr std::uint64_t kMinSegmentMs = 300;

// A system clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Names are exact to the second, so two recordings begun within one second get the same name;
// unique_wav_path settles that.
std::string local_file_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S.wav", &local);
  return text;
}

// The two halves of one capture: the session keeps rest, whose destruction stops the capture
// threads, while the recorder thread gets the chunk channel.
struct OpenedCapture {
  recording::CaptureSession rest;
  RecorderCapture recorder;
};

// Reads the source anew, starts capture on the blocking pool and splits off the recorder's part.
std::expected<OpenedCapture, AppError> open_live_capture(AppHandle& app, LiveRecordingModuleState& state) {
  const recording::Source source = state.settings->read_general_settings().recording_source;
  // The lambda borrows state and source by reference, which holds because get() below waits for it
  // to finish.
  auto started = app.runtime().run_blocking([&] { return state.start_capture(source); });
  // Only a starting value, since expected needs one: either get() replaces it or the catch
  // returns.
  std::expected<recording::CaptureSession, RecordingError> capture =
      std::unexpected(RecordingError(Kind::NoMicrophone));
  try {
    capture = started.get();
  } catch (const std::exception& failure) {
    return std::unexpected(AppError(SystemError::internal(failure.what())));
  }
  if (!capture) return std::unexpected(AppError(capture.error()));
  RecorderCapture recorder{std::move(capture->chunks), source.kind != recording::Source::Kind::SystemAudio};
  return OpenedCapture{std::move(*capture), std::move(recorder)};
}

// Dropping a capture stops and joins its threads; done on the blocking pool.
void stop_live_capture(AppHandle& app, std::optional<recording::CaptureSession>& capture) {
  if (!capture) return;
  // The capture is moved into the task and destroyed there. The wait below means the capture
  // threads have ended on return, and the reset turns a repeated call into a no-op.
  auto stopped = app.runtime().run_blocking(
      [taken = std::move(*capture)]() mutable { recording::CaptureSession dropped = std::move(taken); });
  capture.reset();
  try {
    // A failure while stopping is swallowed, so that pausing or stopping the session can still go
    // on.
    stopped.get();
  } catch (...) {
  }
}

void join(std::thread& thread) {
  // Joining a thread that was never started would throw, so such threads are skipped.
  if (thread.joinable()) thread.join();
}

std::vector<history::TranscriptSegment> to_history(const std::vector<LiveSegment>& segments) {
  std::vector<history::TranscriptSegment> out;
  out.reserve(segments.size());
  for (const LiveSegment& segment : segments) {
    history::TranscriptSegment row;
    // Each row gets a fresh id; the board's lines carry none of their own.
    row.id = id::uuid_v7();
    row.start_ms = segment.start_ms;
    row.end_ms = segment.end_ms;
    row.text = segment.text;
    out.push_back(std::move(row));
  }
  return out;
}

// Reports a failed result to analytics by its error code and hands the result back unchanged, so
// it can wrap a return value. Start, resume and stop use it; pause does not.
template <class T>
std::expected<T, AppError> tracked(AppHandle& app, std::expected<T, AppError> result) {
  if (!result) analytics::track_analytics_event(app, analytics::RecordingFail{std::string(result.error().code())});
  return result;
}

std::expected<LiveRecordingSnapshot, AppError> snapshot_or_not_active(const LiveRecordingModuleState& state) {
  if (auto snapshot = state.board->snapshot()) return *snapshot;
  return std::unexpected(AppError(RecordingError(Kind::NotActive)));
}

// The session's hold on the module's busy work, registered with the application on first use.
LiveRecordingBusy::Hold hold_busy(AppHandle& app, LiveRecordingModuleState& state) {
  auto registry = busy_registry(app.states());
  // exchange returns the old flag, so the busy work is added to the registry on the first start
  // only; later sessions just take another hold.
  if (!std::exchange(state.busy_registered, true)) registry->add(state.busy);
  return LiveRecordingBusy::Hold(state.busy, std::move(registry));
}

// Must be called with session_lock held and no session present. The session is built in a local
// and moved into state only at the end, so a failed start leaves state.session empty and the
// local's destructor lets go of the busy hold.
std::expected<LiveRecordingSnapshot, AppError> start_locked(AppHandle& app, LiveRecordingModuleState& state) {
  LiveSession session;
  // Busy from the first step: a restart must not cut a start short either.
  session.busy = hold_busy(app, state);
  auto lease = state.slot->acquire(false);
  if (!lease) return std::unexpected(AppError(lease.error()));
  // Our share of the lease goes first: the slot never unloads while a share is out.
  auto release_on_failure = [&](AppError error) {
    // After the recorder thread fails to start, the lease has already been moved to the
    // recogniser. That thread is joined before this runs, so its share is gone as well.
    if (lease) lease->token.reset();
    state.slot->release("recording_failed");
    return std::unexpected(std::move(error));
  };

  session.id = id::uuid_v7();
  session.file_name = local_file_name();
  const settings::GeneralSettings general = state.settings->read_general_settings();
  // The file lies under the data folder when the settings name a relative folder; the
  // transcript keeps the path as the settings name it.
  const fs::path chosen = unique_wav_path(state.data_dir / general.recording_dir, session.file_name, session.id);
  session.file_path = (general.recording_dir / chosen.filename()).string();
  session.file = state.data_dir / session.file_path;

  // The file is created before capture opens, so a bad folder fails the start without touching a
  // device. If capture then fails, the empty file is finalised and removed.
  auto wav = LiveWavWriter::create(session.file);
  if (!wav) {
    return release_on_failure(AppError(wav.error()));
  }
  auto capture = open_live_capture(app, state);
  if (!capture) {
    (void)wav->finalize();
    remove_wav_file(session.file);
    return release_on_failure(capture.error());
  }

  auto [segment_tx, segment_rx] = recording::make_channel<SpeechSegmentAudio>();
  auto [command_tx, command_rx] = recording::make_channel<RecorderCommand>();
  // The detector engine is taken from the lease here, before the lease itself moves to the
  // recogniser below.
  auto recorder =
      std::make_shared<Recorder>(state.board, lease->vad_engine, std::move(*wav), std::move(segment_tx), kMinSegmentMs);
  // Opened before either thread starts, because the board ignores the recorder's reports while
  // there is no session.
  LiveRecordingSnapshot snapshot = state.board->open_session();

  LiveRecognizerSetup recognizer_setup{state.board, state.slot, std::move(*lease),
                                       std::string(settings::to_text(general.transcription_language))};
  session.recognizer = std::thread([setup = std::move(recognizer_setup), rx = std::move(segment_rx)]() mutable {
    pthread_setname_np(pthread_self(), "live-recognize");
    run_live_recognizer(std::move(setup), std::move(rx));
  });

  std::promise<RecorderOutcome> outcome;
  session.recorder_outcome = outcome.get_future();
  try {
    session.recorder = std::thread([recorder, first = std::move(capture->recorder), rx = std::move(command_rx),
                                    outcome = std::move(outcome)]() mutable {
      pthread_setname_np(pthread_self(), "live-recording");
      outcome.set_value(recorder->run(std::move(first), std::move(rx)));
    });
  } catch (const std::system_error& failure) {
    // The recogniser is already running and has to be ended in order: stop capture, drop the last
    // recorder share so that the segment channel closes, then join. Joining earlier would wait
    // forever on an open channel.
    std::optional<recording::CaptureSession> rest(std::move(capture->rest));
    stop_live_capture(app, rest);
    recorder.reset();  // with it the recogniser's channel closes
    join(session.recognizer);
    remove_wav_file(session.file);
    state.board->finish_session(std::nullopt);
    return release_on_failure(AppError(SystemError::internal(failure.what())));
  }
  // From here the recorder thread holds the only share of the recorder.
  recorder.reset();
  session.capture = std::move(capture->rest);
  session.commands = std::move(command_tx);
  session.started_at_ms = now_ms();
  log::info(logs::kSession, "[recording][session] started id={}", session.id);
  state.session = std::move(session);
  // The threads may have reported since the session opened, so the newest snapshot is preferred to
  // the opening one.
  if (auto latest = state.board->snapshot()) return *latest;
  return snapshot;
}

}  // namespace

// Destroying a joinable std::thread ends the program, so a session dropped without a stop is wound
// down here. Capture goes first, because the recorder reads StopCommand only once its chunks end;
// the recogniser ends after the recorder closes its channel. A session that was moved from, or
// never got its threads, returns at once.
LiveSession::~LiveSession() {
  if (!recorder.joinable() && !recognizer.joinable()) return;
  capture.reset();
  if (recorder.joinable()) {
    commands.send(StopCommand{});
    recorder.join();
  }
  join(recognizer);
}

// An empty start_capture_in falls back to recording::start_capture, so a caller may supply its own
// capture source or leave it out.
LiveRecordingModuleState::LiveRecordingModuleState(std::filesystem::path data_dir_in,
                                                   std::shared_ptr<LiveRecordingBoard> board_in,
                                                   std::shared_ptr<model::TranscriberSlot> slot_in,
                                                   std::shared_ptr<settings::SettingsManager> settings_in,
                                                   std::shared_ptr<history::HistoryRepository> history_in,
                                                   CaptureStarter start_capture_in)
    : data_dir(std::move(data_dir_in)),
      board(std::move(board_in)),
      slot(std::move(slot_in)),
      settings(std::move(settings_in)),
      history(std::move(history_in)),
      start_capture(start_capture_in ? std::move(start_capture_in) : CaptureStarter(recording::start_capture)) {}

// Falls back to the id when the name is taken: if "a.wav" exists, the result is "<id>.wav" in the
// same folder. When the existence check itself fails, exists returns false and the first name is
// kept.
std::string unique_wav_path(const fs::path& folder, const std::string& file_name, const std::string& id) {
  fs::path path = folder / file_name;
  std::error_code ec;
  if (fs::exists(path, ec)) path = folder / (id + ".wav");
  return path.string();
}

std::expected<LiveRecordingSnapshot, AppError> start_live_recording(AppHandle& app, LiveRecordingModuleState& state) {
  log::info(logs::kCommands, "[recording][command] start_live_recording");
  std::unique_lock lock(state.session_lock, std::try_to_lock);
  // A start does not wait for the lock: one that meets another command in progress is refused as
  // AlreadyActive. The session is looked at only when the lock was obtained.
  if (!lock.owns_lock() || state.session) {
    return tracked<LiveRecordingSnapshot>(app, std::unexpected(AppError(RecordingError(Kind::AlreadyActive))));
  }
  auto started = tracked(app, start_locked(app, state));
  if (started) analytics::track_analytics_event(app, analytics::RecordingStart{});
  return started;
}

std::expected<LiveRecordingSnapshot, AppError> pause_live_recording(AppHandle& app, LiveRecordingModuleState& state) {
  log::info(logs::kCommands, "[recording][command] pause_live_recording");
  std::lock_guard lock(state.session_lock);
  if (!state.session) return std::unexpected(AppError(RecordingError(Kind::NotActive)));
  LiveSession& session = *state.session;
  // Stopping capture ends the recorder's chunk channel, so it listens for the command.
  stop_live_capture(app, session.capture);
  std::promise<void> ack;
  std::future<void> acked = ack.get_future();
  // Waits only if the command was delivered. The recorder acknowledges after flushing the detector
  // and setting Paused, so the snapshot below shows the paused state.
  if (session.commands.send(PauseCommand{std::move(ack)})) acked.wait();
  log::info(logs::kSession, "[recording][session] paused id={}", session.id);
  return snapshot_or_not_active(state);
}

std::expected<LiveRecordingSnapshot, AppError> resume_live_recording(AppHandle& app, LiveRecordingModuleState& state) {
  log::info(logs::kCommands, "[recording][command] resume_live_recording");
  std::lock_guard lock(state.session_lock);
  if (!state.session)
    return tracked<LiveRecordingSnapshot>(app, std::unexpected(AppError(RecordingError(Kind::NotActive))));
  LiveSession& session = *state.session;
  auto snapshot = state.board->snapshot();
  if (!snapshot) return tracked<LiveRecordingSnapshot>(app, std::unexpected(AppError(RecordingError(Kind::NotActive))));
  // Resuming a recording that is not paused changes nothing and returns the current snapshot. A
  // run that broke off with an error also counts as Paused and can be resumed.
  if (snapshot->status != LiveRecordingStatus::Paused) return *snapshot;
  // After a run that failed, the session still holds the old capture; it is let go before a new
  // one is opened. After a normal pause this does nothing.
  stop_live_capture(app, session.capture);
  // The source is read from the settings again, so a resumed recording can continue from a
  // different device.
  auto capture = open_live_capture(app, state);
  if (!capture) return tracked<LiveRecordingSnapshot>(app, std::unexpected(capture.error()));
  session.capture = std::move(capture->rest);
  std::promise<void> ack;
  std::future<void> acked = ack.get_future();
  if (session.commands.send(ResumeCommand{std::move(capture->recorder), std::move(ack)})) acked.wait();
  log::info(logs::kSession, "[recording][session] resumed id={}", session.id);
  return tracked(app, snapshot_or_not_active(state));
}

std::expected<std::string, AppError> stop_live_recording(AppHandle& app, LiveRecordingModuleState& state) {
  log::info(logs::kCommands, "[recording][command] stop_live_recording");
  std::lock_guard lock(state.session_lock);
  if (!state.session) return tracked<std::string>(app, std::unexpected(AppError(RecordingError(Kind::NotActive))));
  LiveSession session = std::move(*state.session);
  // The session leaves the state at once, so a new start is possible after every return below,
  // failed saves included. The local keeps the busy hold until the function ends, past the saving
  // of the transcript.
  state.session.reset();

  // The order matters: ending capture lets the recorder reach the stop command, the recorder then
  // queues its last speech and closes the segment channel, and the recogniser drains it. After
  // both joins no more lines can arrive.
  stop_live_capture(app, session.capture);
  session.commands.send(StopCommand{});
  join(session.recorder);
  const RecorderOutcome outcome = session.recorder_outcome.get();
  join(session.recognizer);
  // Released only after the recogniser is joined, when its share of the lease is gone.
  state.slot->release("recording_finished");
  if (!outcome.finished) log::warn(logs::kSession, "[recording][session] wav_finish_failed id={}", session.id);

  // Copied now because finish_session removes the board's session along with its lines.
  const std::vector<LiveSegment> segments = state.board->segments();
  const std::uint64_t recorded_ms = state.board->recorded_ms();
  if (!state.board->speech_detected()) {
    log::info(logs::kSession, "[recording][session] no_speech id={}", session.id);
    // Only digital silence is thrown away: a file that heard anything stays in the recording
    // folder, even when the detector found no speech in it.
    if (outcome.heard_sound) {
      log::info(logs::kSession, "[recording][session] no_speech_file_kept id={}", session.id);
    } else {
      remove_wav_file(session.file);
    }
    state.board->finish_session(std::nullopt);
    return tracked<std::string>(app, std::unexpected(AppError(RecordingError(Kind::NoSpeech))));
  }

  history::HistoryRecord record;
  record.task_id = session.id;
  record.file_path = session.file_path;
  record.file_name = session.file_name;
  record.file_kind = history::FileKind::Audio;
  std::error_code ec;
  // If the size cannot be read, the record keeps its default and is saved all the same.
  if (const auto size = fs::file_size(session.file, ec); !ec) record.file_size = size;
  record.segments = to_history(segments);
  record.created_at_ms = session.started_at_ms;
  // Taken after recognition has drained, so it includes the time spent on the last segments.
  record.completed_at_ms = now_ms();
  // When saving fails, the WAV file stays on disk and the board announces the end without an id.
  if (auto saved = state.history->save_transcription(std::move(record)); !saved) {
    log::error(logs::kSession, "[recording][session] save_failed id={} code={}", session.id, saved.error().code());
    state.board->finish_session(std::nullopt);
    return tracked<std::string>(app, std::unexpected(AppError(saved.error())));
  }
  state.history->add_usage(history::UsageSource::Recording, recorded_ms);
  log::info(logs::kSession, "[recording][session] finished id={}", session.id);
  // Analytics takes seconds: 12500 ms is sent as 12.5.
  analytics::track_analytics_event(app, analytics::RecordingStop{static_cast<double>(recorded_ms) / 1000.0});
  // Comes last, so the id is announced only once the transcript has been saved.
  state.board->finish_session(session.id);
  return session.id;
}

// Takes no session_lock, so the page gets an answer even while a start or stop is still running.
std::optional<LiveRecordingSnapshot> get_live_recording(const LiveRecordingModuleState& state) {
  return state.board->snapshot();
}

std::expected<void, RecordingError> edit_live_recording_segment(LiveRecordingModuleState& state, std::uint64_t start_ms,
                                                                std::string text) {
  log::info(logs::kCommands, "[recording][command] edit_live_recording_segment start_ms={}", start_ms);
  // The same NotActive error covers a missing session and a start_ms that matches no line.
  if (!state.board->edit_segment_text(start_ms, std::move(text)))
    return std::unexpected(RecordingError(Kind::NotActive));
  return {};
}

}  // namespace brevo::live_recording
