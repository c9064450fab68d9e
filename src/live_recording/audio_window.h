#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The most recent audio of a recording, kept so a speech segment can be cut out once the
// detector has found its end. Positions count 16 kHz samples since the recording began; the
// window keeps at most `capacity` samples (300 s) and forgets the oldest beyond that.
namespace brevo::live_recording {

class AudioWindow {
 public:
  static constexpr std::uint64_t kCapacity = 4'800'000;

  explicit AudioWindow(std::uint64_t capacity = kCapacity) : capacity_(capacity) {}

  void append(std::span<const float> samples);
  // The samples of [start, end), both inside the window, and forgets everything before `end`.
  std::vector<float> take(std::uint64_t start, std::uint64_t end);

  std::uint64_t start() const { return start_; }
  std::uint64_t end() const { return start_ + (data_.size() - head_); }

 private:
  void forget_before(std::uint64_t position);

  std::uint64_t capacity_;
  std::vector<float> data_;
  std::size_t head_ = 0;  // index in data_ of the sample at position start_
  std::uint64_t start_ = 0;
};

}  // namespace brevo::live_recording
