/*
 * Takes cut speech segments off the queue one at a time, recognises them and posts the lines to
 * the board. Every segment received gets exactly one append_segment call, with no lines when it is
 * too short or fails, matching the recorder's mark_segment_queued.
 */
#include "live_recording/recognizer.h"

#include "chnum/normalizer.h"
#include "live_recording/log_channels.h"
#include "transcribe_core/recognition/meaningful_segments.h"

namespace brevo::live_recording {

namespace {

constexpr std::uint64_t kMinSpeechMs = 300;

}  // namespace

std::vector<LiveSegment> build_live_segments(const std::vector<transcribe::RecognizedSegment>& lines) {
  std::vector<LiveSegment> out;
  out.reserve(lines.size());
  for (const transcribe::RecognizedSegment& line : lines) {
    out.push_back(LiveSegment{line.start_ms, line.end_ms, chnum::default_normalizer().normalize(line.text)});
  }
  return out;
}

void run_live_recognizer(LiveRecognizerSetup setup, recording::Receiver<SpeechSegmentAudio> segments) {
  LiveRecordingBoard& board = *setup.board;
  std::optional<model::TranscriberLease> lease = std::move(setup.lease);
  transcribe::RecognitionOptions options;
  options.language = setup.language;
  std::size_t index = 0;

  // The empty append is still needed after a failure: it is the answer the board waits for.
  auto fail_segment = [&] {
    board.report_recognition_failure();
    board.append_segment({});
  };

  while (std::optional<SpeechSegmentAudio> segment = segments.recv()) {
    // The old lease is dropped before a new one is acquired, since the slot does not unload
    // engines while a share is out.
    if (lease && lease->asr_engine->needs_reload()) lease.reset();
    if (!lease) {
      auto acquired = setup.slot->acquire(false);
      if (!acquired) {
        log::warn(logs::kRecognizer, "[recording][recognizer] model_reload_failed code={} action=skip_segment",
                  acquired.error().code());
        // The lease stays empty, so the next segment tries to acquire again.
        fail_segment();
        continue;
      }
      lease = std::move(*acquired);
    }
    const transcribe::SpeechRange range{segment->start_ms, segment->end_ms};
    // A 299 ms segment is answered with no lines; one of 300 ms goes on to the engine.
    if (range.end_ms - range.start_ms < kMinSpeechMs) {
      board.append_segment({});
      continue;
    }
    transcribe::AudioBuffer audio{std::move(segment->samples), 16000, 1};
    auto lines = transcribe::recognize_segments(
        std::nullopt, std::move(audio), {lease->asr_engine, lease->punctuation_engine}, range, {}, options, index++);
    if (!lines) {
      log::warn(logs::kRecognizer, "[recording][recognizer] segment_failed start_ms={} end_ms={} action=skip error={}",
                range.start_ms, range.end_ms, lines.error().message);
      fail_segment();
      continue;
    }
    transcribe::retain_meaningful_segments(*lines);
    board.append_segment(build_live_segments(*lines));
  }
}

}  // namespace brevo::live_recording
