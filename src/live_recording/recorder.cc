/*
 * Runs the recorder thread: chunks flow from the capture channel into the WAV file, the audio
 * window, the silence probe, the speech detector and the level meter. Detected speech is cut from
 * the window and queued for the recogniser. Positions are kept as samples over the whole
 * recording, while the detector counts from the start of its own run. Commands are read only
 * between capture runs, so a sender must end the chunk channel before a pause or stop can be
 * obeyed.
 */
#include "live_recording/recorder.h"

#include <algorithm>
#include <cmath>

#include "live_recording/log_channels.h"

namespace brevo::live_recording {

namespace {

using recording::ChunkMessage;
using recording::RecordingError;

}  // namespace

Recorder::Recorder(std::shared_ptr<LiveRecordingBoard> board, transcribe::SharedVadEngine vad, LiveWavWriter wav,
                   recording::Sender<SpeechSegmentAudio> recognizer, std::uint64_t min_segment_ms)
    : board_(std::move(board)),
      vad_(std::move(vad)),
      wav_(std::move(wav)),
      recognizer_(std::move(recognizer)),
      min_segment_ms_(min_segment_ms),
      last_level_(std::chrono::steady_clock::now()) {}

RecorderOutcome Recorder::run(RecorderCapture first, recording::Receiver<RecorderCommand> commands) {
  capture_run(std::move(first));
  while (true) {
    std::optional<RecorderCommand> command = commands.recv();
    // A closed command channel counts as a stop, so the file is finalised then too.
    if (!command || std::holds_alternative<StopCommand>(*command)) break;
    if (auto* pause = std::get_if<PauseCommand>(&*command)) {
      // A run that failed has already flushed the detector and set Paused; the pause is then only
      // acknowledged.
      if (capture_active_) {
        finish_vad();
        board_->set_status(LiveRecordingStatus::Paused, recorded_ms());
      }
      pause->ack.set_value();
      continue;
    }
    auto& resume = std::get<ResumeCommand>(*command);
    capture_active_ = true;
    board_->set_status(LiveRecordingStatus::Recording, recorded_ms());
    RecorderCapture capture = std::move(resume.capture);
    // Acknowledged after the status change, so the waiting caller sees Recording, and before
    // capture_run, which blocks for the whole run.
    resume.ack.set_value();
    capture_run(std::move(capture));
  }
  board_->set_status(LiveRecordingStatus::Finishing, recorded_ms());
  // The last speech must be queued before the recogniser's channel is closed below.
  finish_vad();
  recognizer_.reset();  // the recogniser drains what it has and ends
  return RecorderOutcome{wav_.finalize(), heard_sound_};
}

void Recorder::capture_run(RecorderCapture capture) {
  // Detector times restart at zero in each run. With 160000 samples already recorded, a range
  // starting at 500 ms begins at 160000 + 8000 = 168000, which is 10500 ms into the recording.
  run_base_ = total_;
  silent_samples_ = 0;
  sound_seen_ = false;
  probe_ = capture.probe_silence ? Probe::Probing : Probe::Off;
  stream_.reset();
  if (auto started = vad_->start_stream(); started) {
    stream_ = std::move(*started);
  } else {
    log::error(logs::kRecorder, "[recording][recorder] vad_start_failed error={}", started.error().message);
    // Recording goes on without a stream; this run just yields no speech segments.
    board_->report_recognition_failure();
  }

  std::optional<RecordingError> failure;
  while (std::optional<ChunkMessage> message = capture.chunks.recv()) {
    if (auto* error = std::get_if<RecordingError>(&*message)) {
      failure = std::move(*error);
      break;
    }
    bool sound = false;
    if (auto done = on_chunk(std::get<std::vector<float>>(*message), sound); !done) {
      failure = done.error();
      break;
    }
  }
  capture.chunks.reset();
  if (!failure) return;
  // Speech heard before the failure is still queued. The run ends as Paused, so the session can be
  // resumed.
  finish_vad();
  board_->report_recording_error(*failure);
  board_->set_status(LiveRecordingStatus::Paused, recorded_ms());
}

std::expected<void, RecordingError> Recorder::on_chunk(std::span<const float> chunk, bool& sound_this_chunk) {
  // Written first: if this fails, the chunk is not counted in total_ and so not in the recorded
  // time.
  if (auto written = wav_.write(chunk); !written) return written;
  if (!heard_sound_) heard_sound_ = std::any_of(chunk.begin(), chunk.end(), [](float x) { return x != 0.0f; });

  // The window and total_ must include this chunk before the detector sees it, because its ranges
  // are clipped to total_ and cut from the window.
  window_.append(chunk);
  total_ += chunk.size();

  for (float x : chunk) sum_squares_ += static_cast<double>(x) * static_cast<double>(x);
  summed_ += chunk.size();

  if (probe_ == Probe::Probing && !sound_seen_) {
    sound_this_chunk = std::any_of(chunk.begin(), chunk.end(), [](float x) { return x != 0.0f; });
    sound_seen_ = sound_this_chunk;
    silent_samples_ += chunk.size();
    // Chunks of 1600 zero samples reach 80000 with the fiftieth, which reports NoSound once for
    // this run. Any nonzero sample before that ends the probe.
    if (silent_samples_ >= kSilenceProbeSamples && !sound_this_chunk) {
      probe_ = Probe::Reported;
      board_->report_recording_error(RecordingError(RecordingError::Kind::NoSound));
    }
  }

  if (stream_) {
    if (auto ranges = stream_->push(chunk); ranges) {
      emit_speech_segments(*ranges);
    } else {
      log::warn(logs::kRecorder, "[recording][recorder] vad_failed error={}", ranges.error().message);
      board_->report_recognition_failure();
    }
  }

  const auto now = std::chrono::steady_clock::now();
  if (now - last_level_ >= kLevelEvery) {
    const double rms = std::sqrt(sum_squares_ / static_cast<double>(std::max<std::uint64_t>(summed_, 1)));
    // Maps -60 dB to 0 and 0 dB to 1: an rms of 0.1 is -20 dB, so (-20 + 60) / 60 is about 0.67.
    // The floor of 1e-9 keeps the logarithm finite in silence.
    const double level = std::clamp((20.0 * std::log10(std::max(rms, 1e-9)) + 60.0) / 60.0, 0.0, 1.0);
    sum_squares_ = 0.0;
    summed_ = 0;
    last_level_ = now;
    board_->publish_progress(recorded_ms(), static_cast<float>(level));
  }
  return {};
}

void Recorder::emit_speech_segments(const transcribe::SpeechRanges& ranges) {
  for (const transcribe::SpeechRange& range : ranges) {
    std::uint64_t start = run_base_ + range.start_ms * 16;
    std::uint64_t end = std::min(run_base_ + range.end_ms * 16, total_);
    // A range that lies wholly before the window shrinks to nothing at the window's start and is
    // dropped by the length check.
    end = std::max(end, window_.start());
    if (start < window_.start()) {
      log::warn(logs::kAudioWindow, "[recording][session] segment_clipped dropped_ms={}",
                (window_.start() - start) * 1000 / kWavRate);
      start = window_.start();
    } else {
      start = std::min(start, end);
      end = std::max(end, start);
    }
    std::vector<float> samples = window_.take(start, end);
    const std::uint64_t start_ms = start / 16;
    const std::uint64_t end_ms = end / 16;
    if ((end_ms > start_ms ? end_ms - start_ms : 0) < min_segment_ms_) continue;
    // Marked before sending, since the recogniser thread may answer at once.
    board_->mark_segment_queued();
    if (!recognizer_.send(SpeechSegmentAudio{std::move(samples), start_ms, end_ms})) {
      log::error(logs::kRecorder, "[recording][recorder] recognizer_gone action=drop_segment");
      board_->append_segment({});
    }
  }
}

void Recorder::finish_vad() {
  capture_active_ = false;
  // Moving the stream out makes a second call harmless, as when a stop follows a failed run.
  std::unique_ptr<transcribe::VadStream> stream = std::move(stream_);
  if (!stream) return;
  auto ranges = stream->finish();
  if (!ranges) {
    log::warn(logs::kRecorder, "[recording][recorder] vad_finish_failed error={}", ranges.error().message);
    board_->report_recognition_failure();
    return;
  }
  if (ranges->empty()) return;
  emit_speech_segments(*ranges);
  board_->publish_progress(recorded_ms(), 0.0f);
}

}  // namespace brevo::live_recording
