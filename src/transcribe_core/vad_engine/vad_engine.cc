/*
 * Runs voice-activity detection over audio that arrives in pieces. Samples become features,
 * features go through the model in blocks, and each scored frame passes through the classifier to
 * the detector, whose finished segments are returned. The stream owns the caches and all detection
 * state, while the loaded model is shared between streams. Push samples in order and finish once,
 * since a segment still open is only delivered then.
 */
#include "transcribe_core/vad_engine/vad_engine.h"

#include <algorithm>
#include <chrono>

#include "base/log/log.h"
#include "transcribe_core/log_channels.h"

namespace brevo::transcribe {

namespace {

constexpr std::size_t kBlockFrames = 20;
constexpr std::size_t kDetectChunkSamples = 960000;  // 60 s at 16 kHz

}  // namespace

// Later members read vad_, not the moved-from parameter, so vad_ must be declared before them in
// the class.
FsmnVadStream::FsmnVadStream(std::shared_ptr<const FsmnVad> vad)
    : vad_(std::move(vad)),
      detector_(vad_->options()),
      classifier_(vad_->options()),
      features_(kBlockFrames),
      caches_(zero_vad_caches()) {}

std::expected<SpeechRanges, SpeechError> FsmnVadStream::push(std::span<const float> samples) {
  return process_chunk(samples, false);
}

std::expected<SpeechRanges, SpeechError> FsmnVadStream::finish() { return process_chunk({}, true); }

std::expected<SpeechRanges, SpeechError> FsmnVadStream::process_chunk(std::span<const float> samples, bool is_final) {
  const FsmnVad& vad = *vad_;
  VadChunkFeatures chunk = features_.next_chunk(vad.extractor(), vad.processor(), samples, is_final);
  const std::size_t rows = chunk.features.rows;
  const std::size_t cols = chunk.features.cols;

  for (std::size_t first = 0, k = 0; first < rows; first += kBlockFrames, ++k) {
    const std::size_t count = std::min(kBlockFrames, rows - first);
    FeatureMatrix block(count, cols);
    std::copy_n(chunk.features.values.begin() + static_cast<std::ptrdiff_t>(first * cols), count * cols,
                block.values.begin());
    // The caches are moved into the run and replaced only on success. After an error the stream
    // has lost its memory and must not be continued.
    auto result = vad.run(std::move(block), std::exchange(caches_, VadCaches{}));
    if (!result) return std::unexpected(result.error());
    caches_ = std::move(result->caches);

    const auto& shape = result->logits.shape;
    const std::vector<float>& scores = *result->logits.as_f32();
    const std::size_t frames = shape[0] >= 1 ? static_cast<std::size_t>(shape[1]) : 0;
    const std::size_t classes = static_cast<std::size_t>(shape[2]);
    for (std::size_t t = 0; t < frames; ++t) {
      // Blocks before this one account for k × 20 frames: block 2, t = 5 is entry 45 of the chunk,
      // or stream frame 645 when start_frame is 600.
      const std::size_t i = k * kBlockFrames + t;
      // The model may return more frames than there are energies; the surplus is ignored.
      if (i >= chunk.energies.size()) break;
      const std::size_t f = chunk.start_frame + i;
      const bool silence = classifier_.is_silence(scores.data() + t * classes, classes, chunk.energies[i]);
      // Only the final chunk's last frame is marked, so a segment can stay open across pushes.
      detector_.detect_frame(silence, f, is_final && f + 1 == chunk.end_frame);
    }
  }
  // Needed even after a marked last frame, because the final chunk may yield no frames and some
  // detector paths leave the segment open.
  if (is_final) detector_.finish(chunk.end_frame);
  return detector_.take_segments();
}

// Each stream starts with fresh state, so one engine can serve several recordings.
std::expected<std::unique_ptr<VadStream>, SpeechError> FsmnVadEngine::start_stream() {
  return std::make_unique<FsmnVadStream>(vad_);
}

std::expected<SpeechRanges, SpeechError> FsmnVadEngine::detect(const AudioBuffer& audio) {
  return detect_with_progress(audio, [](const ProgressUpdate&) -> std::expected<void, SpeechError> { return {}; });
}

// Empty audio skips the loop and reports no progress, but still finishes the stream.
std::expected<SpeechRanges, SpeechError> FsmnVadEngine::detect_with_progress(const AudioBuffer& audio,
                                                                             ProgressCallback progress) {
  const auto started = std::chrono::steady_clock::now();
  auto stream = start_stream();
  if (!stream) return std::unexpected(stream.error());
  const std::span<const float> samples(audio.samples);
  const std::uint64_t total = samples.size();
  std::uint64_t completed = 0;
  SpeechRanges ranges;
  while (completed < total) {
    // 150 s at 16 kHz is 2400000 samples, taken as 960000, 960000 and 480000.
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(kDetectChunkSamples, total - completed));
    auto found = (*stream)->push(samples.subspan(static_cast<std::size_t>(completed), take));
    if (!found) return std::unexpected(found.error());
    ranges.insert(ranges.end(), found->begin(), found->end());
    completed += take;
    // An error from the callback stops detection and discards the ranges found so far.
    if (auto ok = progress(ProgressUpdate{completed, total, ProgressStage::SpeechDetection}); !ok) {
      return std::unexpected(ok.error());
    }
  }
  auto rest = (*stream)->finish();
  if (!rest) return std::unexpected(rest.error());
  ranges.insert(ranges.end(), rest->begin(), rest->end());
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  log::info(logs::kVadEngine, "[transcribe_core][vad] detection_done segments={} elapsed_ms={}", ranges.size(),
            elapsed);
  return ranges;
}

}  // namespace brevo::transcribe
