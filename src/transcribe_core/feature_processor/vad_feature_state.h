#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "transcribe_core/fbank_extractor/fbank_extractor.h"
#include "transcribe_core/feature_processor/feature_processor.h"

namespace brevo::transcribe {

struct VadChunkFeatures {
  FeatureMatrix features;  // output rows start_frame … end_frame − 1, after CMVN
  std::size_t start_frame = 0;
  std::size_t end_frame = 0;
  std::vector<float> energies;  // one per output row
};

// Streaming feature state of one voice-activity stream: samples not yet framed, the fbank rows
// later output rows still need, and the frame energies not yet handed out.
class VadFeatureState {
 public:
  // Non-final output is released in whole blocks of `block` rows.
  explicit VadFeatureState(std::size_t block = 20) : block_(block) {}

  // One streaming step: non-final calls release output rows in whole blocks; the final call
  // releases the rest, padding the right edge.
  VadChunkFeatures next_chunk(const FbankExtractor& extractor, const FeatureProcessor& processor,
                              std::span<const float> samples, bool is_final);

 private:
  std::vector<float> pending_;
  std::vector<float> fbank_rows_;  // n_mels values per row; row 0 is global fbank frame `base_`
  std::deque<float> energies_;
  std::size_t block_ = 20;
  std::size_t base_ = 0;
  std::size_t total_ = 0;
  std::size_t emitted_ = 0;
};

}  // namespace brevo::transcribe
