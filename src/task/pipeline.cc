/*
 * Takes one media file from its path to a finished transcript record, treating each progress
 * report as a checkpoint where the run may have to stop. transcribe_task_file checks the file, has
 * decode_with_progress decode it on the blocking pool, then hands the audio to
 * transcription_pipeline_run. That function leases the engines, lets run_stages do detection,
 * optional diarisation, alignment and recognition, and assembles the record. The decoder and the
 * run communicate through a DecodeProgressSlot and a shared result. Stage failures stay plain
 * PipelineErrors until the lease is released; classify_pipeline_error then maps them by the phase
 * reported last.
 */
#include "task/pipeline.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "base/analytics/analytics_event.h"
#include "chnum/adapters/segment_adapters.h"
#include "task/log_channels.h"
#include "transcribe_core/recognition/meaningful_segments.h"
#include "transcribe_core/recognition/segment_driver.h"
#include "transcribe_core/recognition/speaker_ranges.h"

namespace brevo::task {

namespace {

using Clock = std::chrono::steady_clock;
using transcribe::AudioBuffer;

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// The single-value slot between the decoder (which publishes percentages) and the run (which
// reports them). Dropping the receiver makes the decoder's next publish answer false, and the
// decoder then stops and kills its ffmpeg child.
class DecodeProgressSlot {
 public:
  // Overwrites any value not yet taken, so a slow receiver sees just the newest percentage: 10, 11
  // and 12 published between two calls of next() arrive as 12. The version counts publishes rather
  // than values, so publishing the same percentage twice still wakes the receiver.
  bool publish(std::uint8_t percent) {
    {
      std::lock_guard lock(mutex_);
      if (!receiver_alive_) return false;
      value_ = percent;
      ++version_;
    }
    // Notified after the lock is released, so the woken waiter does not run straight into a held
    // mutex.
    changed_.notify_all();
    return true;
  }
  // Must follow the storing of the decode result: the receiver reads that result once it has seen
  // Finished.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }
  // Wakes nobody, because the caller is the receiver itself and has already stopped waiting.
  void drop_receiver() {
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
  }
  enum class Wait { Value, Finished, Quiet };
  // Waits up to `limit` for a new value (in `value`) or the end of decoding.
  Wait next(std::chrono::milliseconds limit, std::uint8_t& value) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return version_ != seen_ || finished_; })) return Wait::Quiet;
    // An unseen value takes precedence over the end. If 100 is published just before finish(),
    // this call returns it as a Value and the next one returns Finished.
    if (version_ == seen_) return Wait::Finished;
    seen_ = version_;
    value = value_;
    return Wait::Value;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint8_t value_ = 0;
  std::uint64_t version_ = 0;
  // Version last handed out by next(); a difference from version_ means a value is waiting. Both
  // are read and written under mutex_.
  std::uint64_t seen_ = 0;
  bool finished_ = false;
  bool receiver_alive_ = true;
};

using DecodeResult = std::expected<AudioBuffer, MediaDecodeError>;

// Keeps the decoder's detail for a missing ffmpeg and for a general failure. A cancelled decoding
// becomes DecodeFailed with a fixed text, as there is no separate kind for it here.
TranscriptionError from_decode_error(const MediaDecodeError& error) {
  using K = TranscriptionError::Kind;
  switch (error.kind) {
    case MediaDecodeErrorKind::FfmpegMissing:
      return TranscriptionError(K::FfmpegMissing, error.detail);
    case MediaDecodeErrorKind::NoAudioTrack:
      return TranscriptionError(K::NoAudioTrack);
    case MediaDecodeErrorKind::EmptyAudio:
      return TranscriptionError(K::EmptyAudio);
    case MediaDecodeErrorKind::Cancelled:
      return TranscriptionError(K::DecodeFailed, "cancelled");
    case MediaDecodeErrorKind::DecodeFailed:
      break;
  }
  return TranscriptionError(K::DecodeFailed, error.detail);
}

// Decodes on the blocking pool while reporting its percentages. A failed report abandons the
// decoding at once: the run does not wait for the decoder, which stops at its next publish.
std::expected<AudioBuffer, TranscriptionError> decode_with_progress(const TaskRecord& task, const TaskService& service,
                                                                    TaskProgressReporter& reporter) {
  auto app = service.app();
  if (!app) return std::unexpected(TranscriptionError(TranscriptionError::Kind::DecodeFailed, "application is gone"));
  // The slot and the result are shared with the job because this function may return first, after
  // a failed report, while the decoder is still using both. For the same reason the job owns its
  // own copy of the path instead of referring to the task.
  auto slot = std::make_shared<DecodeProgressSlot>();
  auto result = std::make_shared<std::optional<DecodeResult>>();
  auto job = app->runtime().run_blocking(
      [slot, result, decoder = service.decoder(), path = std::filesystem::path(task.file_path)] {
        // An exception is stored as an ordinary decode failure so that finish() below is still
        // reached; without it the waiting loop would see nothing but quiet spells.
        try {
          *result = decoder(path, [&slot](std::uint8_t percent) { return slot->publish(percent); });
        } catch (const std::exception& e) {
          *result = std::unexpected(MediaDecodeError{MediaDecodeErrorKind::DecodeFailed, e.what()});
        }
        slot->finish();
      });
  app.reset();  // the run does not keep the application alive while it waits
  // A decoder that goes quiet (ffmpeg stalled without output) cannot notice a discard by itself,
  // so a quiet spell repeats the last report: the store is checked, no event goes out, and a
  // task that was discarded or a worker that is stopping ends the wait all the same.
  constexpr std::chrono::milliseconds kQuietCheck{250};
  // Equals the report transcribe_task_file has already made, with the same stage and message, so
  // quiet checks before the first percentage announce nothing new.
  std::uint8_t progress = 1;
  while (true) {
    std::uint8_t percent = 0;
    auto waited = slot->next(kQuietCheck, percent);
    if (waited == DecodeProgressSlot::Wait::Finished) break;
    if (waited == DecodeProgressSlot::Wait::Value) progress = decoding_progress(percent);
    if (auto reported = reporter.report(progress, TaskStage::Decoding, "解码音频中"); !reported) {
      slot->drop_receiver();
      return std::unexpected(TranscriptionError(TranscriptionError::Kind::DecodeFailed, reported.error()));
    }
  }
  // finish() is called from inside the job, so the job may still be returning when the loop ends.
  job.wait();
  // The outer optional is empty only if the job stored neither audio nor an error.
  if (!result->has_value()) {
    return std::unexpected(TranscriptionError(TranscriptionError::Kind::DecodeFailed, "decoding job ended abnormally"));
  }
  DecodeResult& decoded = **result;
  if (!decoded) return std::unexpected(from_decode_error(decoded.error()));
  return std::move(*decoded);
}

// The guard avoids unsigned wrap-around: a piece from 500 to 400 counts as 0 ms instead of a huge
// number that would swamp the progress total.
std::uint64_t piece_length(const transcribe::SpeakerRange& piece) {
  return piece.end_ms < piece.start_ms ? 0 : piece.end_ms - piece.start_ms;
}

using Stages = std::expected<std::vector<transcribe::RecognizedSegment>, PipelineError>;

// Leaves no_speech false, so the failure is classified by the phase reported last.
PipelineError stage_error(std::string message) { return PipelineError{std::move(message), false}; }

// Detection, diarisation, alignment and recognition; every failure a PipelineError.
Stages run_stages(const AudioBuffer& audio, const model::TranscriberLease& lease, const TaskRecord& task,
                  PipelineProgressState& progress) {
  constexpr std::uint64_t kMinSpeechMs = 300;
  // Returns before any phase has been reported, which makes classify_pipeline_error answer
  // InferenceFailed.
  if (audio.samples.empty()) return std::unexpected(stage_error("audio buffer is empty"));
  auto reported = [](std::expected<void, std::string> r) -> std::expected<void, PipelineError> {
    if (!r) return std::unexpected(stage_error(r.error()));
    return {};
  };
  // Reported before the first step that can fail, so that errors from conversion and detection
  // alike are classified as speech detection failures.
  if (auto r = reported(progress.report(0, 1, PipelinePhase::Vad)); !r) return std::unexpected(r.error());

  const std::uint64_t duration_ms = transcribe::audio_duration_ms(audio);
  auto vad_audio = transcribe::convert_audio_to_spec(audio, lease.vad_engine->expected_audio_spec());
  if (!vad_audio) return std::unexpected(stage_error(vad_audio.error().display()));
  auto detected = lease.vad_engine->detect_with_progress(**vad_audio, progress.callback());
  if (!detected) return std::unexpected(stage_error(detected.error().display()));

  std::vector<transcribe::SpeechRange> ranges;
  for (const auto& range : *detected) {
    // The order test comes first so that a reversed range is not subtracted. A range from 1000 to
    // 1299 ms is dropped as too short; one from 1000 to 1300 ms is kept.
    if (range.start_ms < range.end_ms && range.end_ms - range.start_ms >= kMinSpeechMs) ranges.push_back(range);
  }
  // The one failure of the stages that sets no_speech: it means the audio held nothing to
  // transcribe, not that an engine failed.
  if (ranges.empty()) return std::unexpected(PipelineError{"no speech segments detected", true});

  log::info(logs::kStages, "[transcribe_core][stage] vad_complete ranges={} audio_duration_ms={}", ranges.size(),
            duration_ms);
  // Reported with or without a speaker engine. Until Recognize is reported, failures therefore
  // count as diarisation failures, those of the alignment below included.
  if (auto r = reported(progress.report(0, 1, PipelinePhase::Diarize)); !r) return std::unexpected(r.error());
  const auto detection_done = Clock::now();

  // Stays empty without a speaker engine; alignment and recognition then run on the same path with
  // no turns.
  std::vector<transcribe::SpeakerTurn> turns;
  if (lease.speaker_engine) {
    log::info(logs::kStages, "[transcribe_core][stage] speaker_diarize_start ranges={} audio_duration_ms={}",
              ranges.size(), duration_ms);
    auto started = Clock::now();
    auto speaker_audio = transcribe::convert_audio_to_spec(audio, lease.speaker_engine->expected_audio_spec());
    if (!speaker_audio) return std::unexpected(stage_error(speaker_audio.error().display()));
    log::info(logs::kStages, "[transcribe_core][stage] speaker_audio_ready sample_rate={} channels={} elapsed_ms={}",
              (*speaker_audio)->sample_rate, (*speaker_audio)->channels, elapsed_ms(started));
    started = Clock::now();
    // Waiting for the result right here keeps the converted audio, the ranges and the progress
    // state alive for as long as the engine works on them.
    auto diarized = lease.speaker_engine->diarize_with_progress(**speaker_audio, ranges, progress.callback()).get();
    if (!diarized) return std::unexpected(stage_error(diarized.error().display()));
    turns = std::move(*diarized);
    log::info(logs::kStages, "[transcribe_core][stage] speaker_diarize_done speaker_segments={} elapsed_ms={}",
              turns.size(), elapsed_ms(started));
  } else {
    log::info(logs::kStages, "[transcribe_core][stage] speaker_diarize_skipped ranges={}", ranges.size());
  }

  const auto align_started = Clock::now();
  auto resolved = transcribe::resolve_range_overlaps(ranges, turns);
  auto pieces = transcribe::ranges_from_pairs(resolved, turns);
  log::info(logs::kStages,
            "[transcribe_core][stage] speaker_align_done aligned_ranges={} raw_ranges={} speaker_segments={} "
            "elapsed_ms={}",
            pieces.size(), resolved.size(), turns.size(), elapsed_ms(align_started));
  if (pieces.empty()) return std::unexpected(stage_error("no speech segments remained after speaker alignment"));

  // Progress is weighted by milliseconds of speech, not by number of pieces. With pieces of 2000
  // and 6000 ms, finishing the first gives 2000 of 8000, which on the 58..98 band is 68 %.
  std::uint64_t total = 0;
  for (const auto& piece : pieces) total += piece_length(piece);
  log::info(logs::kStages, "[transcribe_core][stage] first_asr_ready total_segments={} post_vad_elapsed_ms={}",
            pieces.size(), elapsed_ms(detection_done));
  if (auto r = reported(progress.report(0, total, PipelinePhase::Recognize)); !r) return std::unexpected(r.error());

  const transcribe::RecognitionEngines engines{lease.asr_engine, lease.punctuation_engine};
  transcribe::RecognitionOptions options;
  options.text_separator = "";
  options.skip_failed_recognition = true;
  options.language = std::string(settings::to_text(task.language));

  std::vector<transcribe::RecognizedSegment> segments;
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto& piece = pieces[i];
    // Added up front but reported only after the piece is through, so the percentage does not run
    // ahead of the work.
    done += piece_length(piece);
    if (i == 0) {
      log::info(logs::kStages,
                "[transcribe_core][segment] first_asr_start total_segments={} range_start_ms={} range_end_ms={}",
                pieces.size(), piece.start_ms, piece.end_ms);
    }
    // Cut from the decoded audio itself, not from the copies converted for the detection and
    // speaker engines.
    auto slice = transcribe::slice_audio_ms(audio, piece.start_ms, piece.end_ms);
    if (!slice) return std::unexpected(stage_error(slice.error().display()));
    // An empty slice skips recognition but still counts as done, so the last report reaches the
    // total.
    if (!slice->samples.empty()) {
      auto recognized = transcribe::recognize_segments(piece.speaker, std::move(*slice), engines,
                                                       {piece.start_ms, piece.end_ms}, turns, options, i);
      if (!recognized) return std::unexpected(stage_error(recognized.error().display()));
      for (auto& segment : *recognized) segments.push_back(std::move(segment));
    }
    // Also the point between pieces where a discarded task or a stopping worker ends the
    // recognition.
    if (auto r = reported(progress.report(done, total, PipelinePhase::Recognize)); !r) {
      return std::unexpected(r.error());
    }
  }
  transcribe::retain_meaningful_segments(segments);
  // Speech was detected here, so this is not no_speech; with Recognize as the last phase it
  // becomes RecognitionFailed.
  if (segments.empty()) return std::unexpected(stage_error("all speech segments produced empty results"));
  return segments;
}

}  // namespace

std::optional<std::uint8_t> stored_speaker(std::optional<std::uint64_t> label) {
  constexpr std::uint64_t kSpeakerLimit = 15;
  if (!label) return std::nullopt;
  // Compared at full width before narrowing: label 256 plus one would otherwise be cut down to 1
  // and pass for the first speaker.
  if (*label >= kSpeakerLimit) {
    log::warn(logs::kTranscription, "[task][transcription_service] speaker_out_of_range label={} action=unlabelled",
              *label);
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*label + 1);
}

// no_speech outranks the phase, and a missing phase means the stages failed before their first
// report. Diarize and Align share one kind; Recognize leaves the switch for the final return.
TranscriptionError classify_pipeline_error(const PipelineError& error, std::optional<PipelinePhase> last_phase) {
  using K = TranscriptionError::Kind;
  if (error.no_speech) return TranscriptionError(K::NoSpeech);
  if (!last_phase) return TranscriptionError(K::InferenceFailed, error.message);
  switch (*last_phase) {
    case PipelinePhase::Vad:
      return TranscriptionError(K::SpeechDetectionFailed, error.message);
    case PipelinePhase::Diarize:
    case PipelinePhase::Align:
      return TranscriptionError(K::SpeakerDiarizationFailed, error.message);
    case PipelinePhase::Recognize:
      break;
  }
  return TranscriptionError(K::RecognitionFailed, error.message);
}

std::expected<history::HistoryRecord, TranscriptionError> transcription_pipeline_run(const AudioBuffer& audio,
                                                                                     model::TranscriberSlot& slot,
                                                                                     const TaskRecord& task,
                                                                                     TaskProgressReporter& reporter) {
  using K = TranscriptionError::Kind;
  auto failed = [](const std::string& text) { return std::unexpected(TranscriptionError(K::Failed, text)); };
  // The same 15 % that a decoder percentage of 100 maps to, so the number does not jump; only the
  // message changes.
  if (auto r = reporter.report(15, TaskStage::Decoding, "音频解码完成"); !r) return failed(r.error());

  // Decides just which report is shown; acquire() below is called in both cases. The 18 % report
  // matches the first one made by run_stages, so it is announced once.
  if (slot.is_ready(task.speaker_diarization_enabled)) {
    log::write(log::Level::Debug, logs::kTranscription, "[task][transcription_service] model_reused");
    if (auto r = reporter.report(18, TaskStage::DetectingSpeech, "检测语音中"); !r) return failed(r.error());
  } else {
    if (auto r = reporter.report(15, TaskStage::LoadingModel, "加载转录模型"); !r) return failed(r.error());
  }

  Stages segments;
  std::optional<PipelinePhase> last_phase;
  {
    // The engines are held for the stages only; the slot keeps the model loaded afterwards.
    auto lease = slot.acquire(task.speaker_diarization_enabled);
    if (!lease) return std::unexpected(TranscriptionError(lease.error()));
    PipelineProgressState progress(reporter, task.speaker_diarization_enabled);
    segments = run_stages(audio, *lease, task, progress);
    // Copied out because the progress state ends with this block, while the classification happens
    // after it, with the lease already released.
    last_phase = progress.last_phase();
    if (lease->asr_engine->needs_reload()) {
      log::warn(logs::kTranscription, "[task][transcription_service] inference_failed id={} action=reload_model",
                task.id);
    }
  }
  if (!segments) return std::unexpected(classify_pipeline_error(segments.error(), last_phase));

  // 98 is the top of the recognition band, so finalising continues from where the last piece
  // ended.
  if (auto r = reporter.report(98, TaskStage::Finalizing, "整理转录结果"); !r) return failed(r.error());

  history::HistoryRecord record;
  record.task_id = task.id;
  record.file_path = task.file_path;
  record.file_name = task.file_name;
  record.file_kind = task.file_kind;
  record.file_size = task.file_size;
  record.created_at_ms = task.created_at_ms;
  record.segments.reserve(segments->size());
  for (const auto& segment : *segments) {
    std::string text = chnum::adapters::normalize_segment_text({segment.text, segment.start_ms, segment.end_ms});
    record.segments.push_back(history::transcript_segment_new(segment.start_ms, segment.end_ms,
                                                              stored_speaker(segment.speaker), std::move(text)));
  }
  record.completed_at_ms = now_unix_ms();
  return record;
}

std::expected<PipelineResult, TranscriptionError> transcribe_task_file(const TaskRecord& task,
                                                                       const TaskService& service,
                                                                       TaskProgressReporter& reporter) {
  log::info(logs::kTranscription, "[task][transcription_service] transcribe id={} file_name={}", task.id,
            task.file_name);
  // Only a regular file (after links) is decoded: a fifo or a device would hang ffmpeg's reader
  // and a directory is never media.
  struct stat info {};
  if (::stat(task.file_path.c_str(), &info) != 0) {
    return std::unexpected(TranscriptionError(TranscriptionError::Kind::FileNotFound));
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(TranscriptionError(TranscriptionError::Kind::DecodeFailed, "not a regular file"));
  }
  // Made before decoding starts, so a task already discarded ends here without launching a
  // decoder.
  if (auto r = reporter.report(1, TaskStage::Decoding, "解码音频中"); !r) {
    return std::unexpected(TranscriptionError(TranscriptionError::Kind::DecodeFailed, r.error()));
  }
  auto audio = decode_with_progress(task, service, reporter);
  if (!audio) return std::unexpected(audio.error());

  log::info(logs::kTranscription,
            "[task][transcription_service] decoded id={} sample_rate={} channels={} duration_ms={}", task.id,
            audio->sample_rate, audio->channels, transcribe::audio_duration_ms(*audio));
  const double seconds = transcribe::audio_duration_seconds(*audio);
  // Reached only after successful decoding, so undecodable files are not counted as started. If
  // the application is gone the event is skipped and the run goes on.
  if (auto app = service.app()) {
    analytics::track_analytics_event(*app,
                                     analytics::TranscribeStart{std::string(task_source_text(task.source)), seconds});
  }
  auto record = transcription_pipeline_run(*audio, service.slot(), task, reporter);
  if (!record) return std::unexpected(record.error());
  return PipelineResult{std::move(*record), seconds};
}

}  // namespace brevo::task
