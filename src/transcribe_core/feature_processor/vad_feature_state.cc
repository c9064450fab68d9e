/*
 * Produces detector features from audio that arrives in chunks. Each call adds samples to those
 * left over, extracts the complete frames with their energies, and releases the output rows whose
 * context is ready. Samples, filterbank rows and energies still needed carry over to the next
 * call, so chunks must come in signal order.
 */
#include "transcribe_core/feature_processor/vad_feature_state.h"

#include <algorithm>

namespace brevo::transcribe {

VadChunkFeatures VadFeatureState::next_chunk(const FbankExtractor& extractor, const FeatureProcessor& processor,
                                             std::span<const float> samples, bool is_final) {
  const std::size_t n_mels = extractor.n_mels();
  const std::size_t shift = extractor.frame_shift();
  const std::size_t frame_len = extractor.frame_len();

  pending_.insert(pending_.end(), samples.begin(), samples.end());
  FeatureMatrix rows = extractor.compute_per_frame(pending_);
  const std::size_t f = rows.rows;
  for (std::size_t i = 0; i < f; ++i) {
    energies_.push_back(frame_energy_db(std::span<const float>(pending_).subspan(i * shift, frame_len)));
  }
  // Keeps the samples from the start of the next frame on. With frames of 400 and a shift of 160,
  // 1000 samples give 4 frames, drop 640 and keep 360.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(f * shift));
  fbank_rows_.insert(fbank_rows_.end(), rows.values.begin(), rows.values.end());
  total_ += f;

  const std::size_t lfr_m = processor.lfr_m();
  const std::size_t lfr_n = processor.lfr_n();
  const std::size_t h = (lfr_m - 1) / 2;
  const std::size_t all_ready = processor.output_frames(total_);
  std::size_t releasable = 0;
  if (is_final) {
    releasable = all_ready;
  } else {
    // Holds back rows whose right context has not arrived, since edge repetition would give them
    // other values. With lfr_m 5, lfr_n 1 and 10 rows in total, ready is 8: output row 7 needs
    // input row 9.
    const std::size_t right_context = lfr_m - h;
    const std::size_t by_count = all_ready > 0 ? all_ready - 1 : 0;
    const std::size_t reach = lfr_n + total_;
    const std::size_t by_context = (reach > right_context ? reach - right_context : 0) / lfr_n;
    const std::size_t ready = std::min(by_count, by_context);
    const std::size_t fresh = ready > emitted_ ? ready - emitted_ : 0;
    // Releases new rows in whole blocks: with 2 emitted, 8 ready and a block of 4, it stops at 6.
    releasable = emitted_ + fresh - fresh % block_;
  }

  VadChunkFeatures result;
  result.start_frame = emitted_;
  result.end_frame = releasable;
  result.features = FeatureMatrix(0, lfr_m * n_mels);
  if (releasable <= emitted_) return result;

  const FrameRange range{emitted_, releasable};
  const std::size_t first = processor.first_input_row(range);
  const std::size_t end = processor.end_input_row(total_, range);
  // fbank_rows_ begins at signal row base_, so signal row numbers are shifted by it.
  const FeatureRowsView view(fbank_rows_.data() + (first - base_) * n_mels, end - first, n_mels);
  result.features = processor.apply_lfr_cmvn_range(view, total_, range);

  // Energies pair one to one with output rows when lfr_n is 1, as the detector requires.
  const std::size_t count = std::min(releasable - emitted_, energies_.size());
  result.energies.assign(energies_.begin(), energies_.begin() + static_cast<std::ptrdiff_t>(count));
  energies_.erase(energies_.begin(), energies_.begin() + static_cast<std::ptrdiff_t>(count));

  const std::size_t reach = lfr_n * releasable;
  // The next output row reaches back h rows, so those stay. After 8 released rows with lfr_m 5 and
  // lfr_n 1, the buffer starts at row 6.
  const std::size_t new_base = std::min(total_, reach > h ? reach - h : 0);
  if (new_base > base_) {
    fbank_rows_.erase(fbank_rows_.begin(),
                      fbank_rows_.begin() + static_cast<std::ptrdiff_t>((new_base - base_) * n_mels));
    base_ = new_base;
  }
  emitted_ = releasable;
  return result;
}

}  // namespace brevo::transcribe
