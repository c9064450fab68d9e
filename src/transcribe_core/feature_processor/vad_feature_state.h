#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/feature_processor/feature_processor.h"

namespace brevo::transcribe {

// Streaming feature state of one voice-activity stream: samples not yet framed, the fbank rows
// later output rows still need, and the frame energies not yet handed out.
struct VadFeatureState {
  std::vector<float> pending;
  std::vector<float> fbank_rows;  // n_mels values per row; row 0 is global fbank frame `base`
  std::deque<float> energies;
  std::size_t block = 20;
  std::size_t base = 0;
  std::size_t total = 0;
  std::size_t emitted = 0;
};

struct VadChunkFeatures {
  FeatureMatrix features;  // output rows start_frame … end_frame − 1, after CMVN
  std::size_t start_frame = 0;
  std::size_t end_frame = 0;
  std::vector<float> energies;  // one per output row
};

// One streaming step: non-final calls release output rows in whole blocks; the final call
// releases the rest, padding the right edge.
VadChunkFeatures vad_chunk_features(VadFeatureState& state, const FbankExtractor& extractor,
                                    const FeatureProcessor& processor, std::span<const float> samples,
                                    bool is_final);

}  // namespace brevo::transcribe
