#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe_core/fbank_extractor/feature_matrix.h"
#include "transcribe_core/speech_error.h"

namespace brevo::transcribe {

// A half-open range of output (LFR) rows.
struct FrameRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// Low-frame-rate stacking: lfr_m fbank rows side by side, advancing lfr_n rows per output row.
struct LfrOptions {
  std::size_t lfr_m = 1;
  std::size_t lfr_n = 1;

  // Both must be at least 1 (lfr_n divides, lfr_m − 1 halves the left context).
  std::expected<void, std::string> validate() const;
  // "LfrOptions(lfr_m=5, lfr_n=1)"
  std::string to_string() const;
};

// LFR stacking followed by CMVN with the shift and scale vectors of am.mvn. Immutable and
// shared.
class FeatureProcessor {
 public:
  // Reads the CMVN vectors from am.mvn. Errors: the options' validation text (nothing read),
  // "读取 am.mvn 失败: …", or the format error of parse_am_mvn.
  static std::expected<FeatureProcessor, SpeechError> load(const std::filesystem::path& cmvn_path,
                                                           const LfrOptions& lfr);
  // From vectors already at hand; they must be of one length (only the first that many output
  // values are normalised, the rest pass as stacked).
  static std::expected<FeatureProcessor, SpeechError> create(std::vector<float> shift, std::vector<float> scale,
                                                             const LfrOptions& lfr);

  const std::vector<float>& shift() const { return shift_; }
  const std::vector<float>& scale() const { return scale_; }
  std::size_t lfr_m() const { return lfr_m_; }
  std::size_t lfr_n() const { return lfr_n_; }

  // ceil(fbank_rows / lfr_n)
  std::size_t output_frames(std::size_t fbank_rows) const;
  // The fbank rows [first, end) that output rows `frames` need.
  std::size_t first_input_row(FrameRange frames) const;
  std::size_t end_input_row(std::size_t input_frames, FrameRange frames) const;

  // Whole signal: every output row of `fbank`.
  FeatureMatrix apply_lfr_cmvn(FeatureMatrix fbank) const;
  // Output rows `frames` of a signal of `input_frames` fbank rows; `rows` holds exactly the
  // fbank rows [first_input_row, end_input_row). Violations are programming errors.
  FeatureMatrix apply_lfr_cmvn_range(FeatureRowsView rows, std::size_t input_frames, FrameRange frames) const;

 private:
  FeatureProcessor(std::vector<float> shift, std::vector<float> scale, const LfrOptions& lfr);

  std::vector<float> shift_;
  std::vector<float> scale_;
  std::size_t lfr_m_;
  std::size_t lfr_n_;
};

// Parses the two "<LearnRateCoef>" vectors of an am.mvn text.
std::expected<std::pair<std::vector<float>, std::vector<float>>, std::string> parse_am_mvn(std::string_view text);

}  // namespace brevo::transcribe
