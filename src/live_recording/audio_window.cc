/*
 * Holds recent samples in one vector whose front part, up to head_, is already forgotten.
 * Appending past the capacity and taking a range both drop old samples through the same step,
 * which moves head_ and start_ together.
 */
#include "live_recording/audio_window.h"

#include <algorithm>

namespace brevo::live_recording {

void AudioWindow::append(std::span<const float> samples) {
  data_.insert(data_.end(), samples.begin(), samples.end());
  const std::uint64_t length = end() - start_;
  if (length > capacity_) forget_before(start_ + (length - capacity_));
}

std::vector<float> AudioWindow::take(std::uint64_t start, std::uint64_t end_position) {
  // Clamping keeps the iterators in range: with a window of [100, 200), a request for [50, 150)
  // returns [100, 150).
  start = std::clamp(start, start_, end());
  end_position = std::clamp(end_position, start, end());
  auto first = data_.begin() + static_cast<std::ptrdiff_t>(head_ + (start - start_));
  std::vector<float> out(first, first + static_cast<std::ptrdiff_t>(end_position - start));
  forget_before(end_position);
  return out;
}

void AudioWindow::forget_before(std::uint64_t position) {
  head_ += static_cast<std::size_t>(position - start_);
  start_ = position;
  // Compacted only when the dead part outweighs the live one: each sample moves O(1) times.
  if (head_ > 0 && head_ >= data_.size() - head_) {
    data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

}  // namespace brevo::live_recording
