#include "transcribe_core/feature_processor/vad_feature_state.h"

#include <algorithm>

namespace brevo::transcribe {

VadChunkFeatures vad_chunk_features(VadFeatureState& state, const FbankExtractor& extractor,
                                    const FeatureProcessor& processor, std::span<const float> samples,
                                    bool is_final) {
  const std::size_t n_mels = extractor.n_mels();
  const std::size_t shift = extractor.frame_shift();
  const std::size_t frame_len = extractor.frame_len();

  state.pending.insert(state.pending.end(), samples.begin(), samples.end());
  FeatureMatrix rows = compute_fbank_vad(extractor, state.pending);
  const std::size_t f = rows.rows;
  for (std::size_t i = 0; i < f; ++i) {
    state.energies.push_back(frame_energy_db(std::span<const float>(state.pending).subspan(i * shift, frame_len)));
  }
  state.pending.erase(state.pending.begin(), state.pending.begin() + static_cast<std::ptrdiff_t>(f * shift));
  state.fbank_rows.insert(state.fbank_rows.end(), rows.values.begin(), rows.values.end());
  state.total += f;

  const std::size_t lfr_m = processor.lfr_m();
  const std::size_t lfr_n = processor.lfr_n();
  const std::size_t h = (lfr_m - 1) / 2;
  const std::size_t all_ready = processor.output_frames(state.total);
  std::size_t releasable = 0;
  if (is_final) {
    releasable = all_ready;
  } else {
    const std::size_t right_context = lfr_m - h;
    const std::size_t by_count = all_ready > 0 ? all_ready - 1 : 0;
    const std::size_t reach = lfr_n + state.total;
    const std::size_t by_context = (reach > right_context ? reach - right_context : 0) / lfr_n;
    const std::size_t ready = std::min(by_count, by_context);
    const std::size_t fresh = ready > state.emitted ? ready - state.emitted : 0;
    releasable = state.emitted + fresh - fresh % state.block;
  }

  VadChunkFeatures result;
  result.start_frame = state.emitted;
  result.end_frame = releasable;
  result.features = FeatureMatrix(0, lfr_m * n_mels);
  if (releasable <= state.emitted) return result;

  const FrameRange range{state.emitted, releasable};
  const std::size_t first = processor.first_input_row(range);
  const std::size_t end = processor.end_input_row(state.total, range);
  const FeatureRowsView view(state.fbank_rows.data() + (first - state.base) * n_mels, end - first, n_mels);
  result.features = processor.apply_lfr_cmvn_range(view, state.total, range);

  // Energies pair one to one with output rows when lfr_n is 1, as the detector requires.
  const std::size_t count = std::min(releasable - state.emitted, state.energies.size());
  result.energies.assign(state.energies.begin(), state.energies.begin() + static_cast<std::ptrdiff_t>(count));
  state.energies.erase(state.energies.begin(), state.energies.begin() + static_cast<std::ptrdiff_t>(count));

  const std::size_t reach = lfr_n * releasable;
  const std::size_t new_base = std::min(state.total, reach > h ? reach - h : 0);
  if (new_base > state.base) {
    state.fbank_rows.erase(state.fbank_rows.begin(),
                           state.fbank_rows.begin() + static_cast<std::ptrdiff_t>((new_base - state.base) * n_mels));
    state.base = new_base;
  }
  state.emitted = releasable;
  return result;
}

}  // namespace brevo::transcribe
