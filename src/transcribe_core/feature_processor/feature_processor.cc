/*
 * Stacks neighbouring filterbank rows into wider output rows and normalises them with a shift and
 * a scale vector, given directly or parsed from a text file. The row-range helpers work out which
 * input rows an output range needs, and the range method insists on receiving exactly those rows.
 * Processing a whole signal is the same method applied to the full range, so both routes give the
 * same values.
 */
#include "transcribe_core/feature_processor/feature_processor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include "transcribe_core/text_file.h"

namespace brevo::transcribe {

namespace {

// Reads the numbers between the first '[' and the last ']', ignoring the rest of the line. Empty
// brackets give an empty vector, and one bad number fails the whole line.
std::expected<std::vector<float>, std::string> parse_bracketed(std::string_view line) {
  const auto open = line.find('[');
  if (open == std::string_view::npos) return std::unexpected("未找到 '[' ");
  const auto close = line.rfind(']');
  if (close == std::string_view::npos) return std::unexpected("未找到 ']' ");
  if (close <= open) return std::unexpected("方括号位置错误");
  std::vector<float> values;
  std::string_view inner = line.substr(open + 1, close - open - 1);
  std::size_t pos = 0;
  while (pos < inner.size()) {
    while (pos < inner.size() && std::isspace(static_cast<unsigned char>(inner[pos]))) ++pos;
    std::size_t end = pos;
    while (end < inner.size() && !std::isspace(static_cast<unsigned char>(inner[end]))) ++end;
    if (end == pos) break;
    const std::string piece(inner.substr(pos, end - pos));
    // A leading '+' is accepted like any float literal; from_chars does not take it.
    const char* begin = piece.data();
    // Skipping the plus in "+-1" would leave a valid "-1", so a second sign keeps the text as it
    // is and lets parsing fail.
    if (piece.size() > 1 && piece[0] == '+' && piece[1] != '-' && piece[1] != '+') ++begin;
    float value = 0.0f;
    const auto [ptr, ec] = std::from_chars(begin, piece.data() + piece.size(), value);
    if (ec == std::errc::result_out_of_range) {
      return std::unexpected(fmt::format("解析数值失败: number too large to fit in target type: {}", piece));
    }
    // The number must use up the whole piece, so "1.5x" is an error and not 1.5.
    if (ec != std::errc() || ptr != piece.data() + piece.size()) {
      return std::unexpected(fmt::format("解析数值失败: invalid float literal: {}", piece));
    }
    values.push_back(value);
    pos = end;
  }
  return values;
}

}  // namespace

std::expected<void, std::string> LfrOptions::validate() const {
  if (lfr_m == 0 || lfr_n == 0) {
    return std::unexpected(
        fmt::format("LFR lfr_m and lfr_n must be greater than 0, got lfr_m={} lfr_n={}", lfr_m, lfr_n));
  }
  return {};
}

std::string LfrOptions::to_string() const { return fmt::format("LfrOptions(lfr_m={}, lfr_n={})", lfr_m, lfr_n); }

// Checks nothing itself: create and load make sure beforehand that the options are valid and the
// vectors equally long.
FeatureProcessor::FeatureProcessor(std::vector<float> shift, std::vector<float> scale, const LfrOptions& lfr)
    : shift_(std::move(shift)), scale_(std::move(scale)), lfr_m_(lfr.lfr_m), lfr_n_(lfr.lfr_n) {}

std::expected<FeatureProcessor, SpeechError> FeatureProcessor::create(std::vector<float> shift,
                                                                      std::vector<float> scale, const LfrOptions& lfr) {
  if (auto valid = lfr.validate(); !valid) return std::unexpected(SpeechError::general(valid.error()));
  if (shift.size() != scale.size()) {
    return std::unexpected(
        SpeechError::general(fmt::format("CMVN 参数维度不匹配: mean={}, var={}", shift.size(), scale.size())));
  }
  return FeatureProcessor(std::move(shift), std::move(scale), lfr);
}

// Rounds up, so a last partial step still gives a row: 10 input rows with lfr_n 3 make 4.
std::size_t FeatureProcessor::output_frames(std::size_t fbank_rows) const { return (fbank_rows + lfr_n_ - 1) / lfr_n_; }

// Output row k is centred near input row k × lfr_n and reaches h rows back. With lfr_m 5 and lfr_n
// 1, h is 2: output row 3 starts at input row 1, while output row 1 is cut off at 0.
std::size_t FeatureProcessor::first_input_row(FrameRange frames) const {
  const std::size_t h = (lfr_m_ - 1) / 2;
  const std::size_t at = frames.start * lfr_n_;
  return at > h ? at - h : 0;
}

std::size_t FeatureProcessor::end_input_row(std::size_t input_frames, FrameRange frames) const {
  // Avoids wrapping end - 1 below zero, and makes the input range empty.
  if (frames.end == 0) return first_input_row(frames);
  const std::size_t h = (lfr_m_ - 1) / 2;
  // One past the last input row that output row end - 1 touches, before the left context is taken
  // off. With lfr_m 5, lfr_n 1 and end 4, reach is 8 and the result 6, so output row 3 uses input
  // rows 1 to 5.
  const std::size_t reach = lfr_m_ + lfr_n_ * (frames.end - 1);
  return std::min(input_frames, reach > h ? reach - h : 0);
}

FeatureMatrix FeatureProcessor::apply_lfr_cmvn(FeatureMatrix fbank) const {
  const std::size_t t = fbank.rows;
  const std::size_t c = output_frames(t);
  const FrameRange all{0, c};
  if (c == 0) return FeatureMatrix(0, lfr_m_ * fbank.cols);
  // Can be smaller than t when steps are wider than the stack: with lfr_m 1, lfr_n 3 and 5 rows,
  // the last row used is 3. The view is cut to match, since the range method rejects surplus rows.
  const std::size_t end = end_input_row(t, all);
  return apply_lfr_cmvn_range(FeatureRowsView(fbank.values.data(), end, fbank.cols), t, all);
}

FeatureMatrix FeatureProcessor::apply_lfr_cmvn_range(FeatureRowsView rows, std::size_t input_frames,
                                                     FrameRange frames) const {
  if (!(frames.start <= frames.end && frames.end <= output_frames(input_frames))) {
    throw std::logic_error(
        "assertion failed: frames.start <= frames.end && frames.end <= self.output_frames(input_frames)");
  }
  const std::size_t cols = rows.cols;
  FeatureMatrix out(frames.end - frames.start, lfr_m_ * cols);
  if (frames.start == frames.end) return out;
  const std::size_t first = first_input_row(frames);
  const std::size_t end = end_input_row(input_frames, frames);
  // Rows are addressed relative to first, so a view of another size would shift the data or be
  // read past its end.
  if (rows.rows != end - first) {
    throw std::logic_error(fmt::format("LFR view holds {} rows, {} expected", rows.rows, end - first));
  }
  const std::size_t h = (lfr_m_ - 1) / 2;
  const std::size_t normalised = std::min(out.cols, shift_.size());
  for (std::size_t k = frames.start; k < frames.end; ++k) {
    float* dst = out.row(k - frames.start).data();
    for (std::size_t j = 0; j < lfr_m_; ++j) {
      const std::size_t want = k * lfr_n_ + j;
      // Repeats the edge rows where the context runs over the signal. With lfr_m 5 and lfr_n 1,
      // output row 0 stacks input rows 0, 0, 0, 1, 2; if the signal has only two rows, the last
      // becomes 1.
      const std::size_t src = std::min(want > h ? want - h : 0, input_frames - 1);
      const auto row = rows.row(src - first);
      std::copy(row.begin(), row.end(), dst + j * cols);
    }
    // Comes after stacking because the vectors are indexed by position in the stacked row, not by
    // mel bin. A value of 10 with shift -8 and scale 0.5 becomes 1.
    for (std::size_t i = 0; i < normalised; ++i) dst[i] = (dst[i] + shift_[i]) * scale_[i];
  }
  return out;
}

// Order decides the meaning: the first tagged line is the shift and the second the scale. Later
// tagged lines are ignored. Each vector must stand on the same line as its tag.
std::expected<std::pair<std::vector<float>, std::vector<float>>, std::string> parse_am_mvn(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  // Allowing pos to equal the size lets text that ends in a newline finish with one empty line.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("<LearnRateCoef>") != std::string_view::npos) lines.push_back(line);
    if (end == text.size()) break;
    pos = end + 1;
  }
  if (lines.size() < 2) {
    return std::unexpected(fmt::format("am.mvn 格式错误：需要2个 LearnRateCoef 块，实际: {}", lines.size()));
  }
  auto shift = parse_bracketed(lines[0]);
  if (!shift) return std::unexpected(shift.error());
  auto scale = parse_bracketed(lines[1]);
  if (!scale) return std::unexpected(scale.error());
  if (shift->size() != scale->size()) {
    return std::unexpected(fmt::format("CMVN 参数维度不匹配: mean={}, var={}", shift->size(), scale->size()));
  }
  return std::pair{std::move(*shift), std::move(*scale)};
}

std::expected<FeatureProcessor, SpeechError> FeatureProcessor::load(const std::filesystem::path& cmvn_path,
                                                                    const LfrOptions& lfr) {
  if (auto valid = lfr.validate(); !valid) return std::unexpected(SpeechError::general(valid.error()));
  auto text = read_text_file(cmvn_path);
  if (!text) return std::unexpected(SpeechError::general("读取 am.mvn 失败: " + text.error()));
  auto parsed = parse_am_mvn(*text);
  if (!parsed) return std::unexpected(SpeechError::general(parsed.error()));
  // Needs no length check here, as parse_am_mvn has already compared the two vectors.
  return FeatureProcessor(std::move(parsed->first), std::move(parsed->second), lfr);
}

}  // namespace brevo::transcribe
