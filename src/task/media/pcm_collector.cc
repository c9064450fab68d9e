#include "task/media/pcm_collector.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace brevo::task {

namespace {

constexpr std::size_t kSamplesPerFileByte = 64;
constexpr std::size_t kFloorSamples = std::size_t{10} * 60 * kDecodeSampleRate;
constexpr std::size_t kCeilingSamples = std::size_t{6} * 3600 * kDecodeSampleRate;

}  // namespace

std::size_t initial_sample_reservation(double scanned_seconds, std::uint64_t file_bytes) {
  if (!(scanned_seconds > 0)) return 0;
  const double wanted = scanned_seconds * kDecodeSampleRate + kDecodeSampleRate;
  const std::uint64_t by_size =
      file_bytes > kCeilingSamples / kSamplesPerFileByte ? kCeilingSamples : file_bytes * kSamplesPerFileByte;
  const std::size_t cap = std::min(kCeilingSamples, std::max<std::size_t>(kFloorSamples, by_size));
  return wanted >= static_cast<double>(cap) ? cap : static_cast<std::size_t>(wanted);
}

std::size_t allowed_spare_samples(std::size_t samples) { return kDecodeSampleRate + samples / 64; }

PcmCollector::PcmCollector(std::size_t reserve_samples) {
  try {
    samples_.reserve(reserve_samples);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

void PcmCollector::commit(std::size_t got) {
  bytes_read_ += got;
  const std::size_t in_hand = carried_ + got;
  const std::size_t whole = in_hand / sizeof(float);
  carried_ = in_hand - whole * sizeof(float);
  if (whole == 0) return;  // still inside one sample (and an empty list may have no storage)
  const std::size_t at = samples_.size();
  samples_.resize(at + whole);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(samples_.data() + at, buffer_.data(), whole * sizeof(float));
  } else {
    for (std::size_t i = 0; i < whole; ++i) {
      std::uint32_t bits = 0;
      for (std::size_t b = 0; b < 4; ++b) {
        bits |= std::to_integer<std::uint32_t>(buffer_[i * 4 + b]) << (8 * b);
      }
      samples_[at + i] = std::bit_cast<float>(bits);
    }
  }
  std::memmove(buffer_.data(), buffer_.data() + whole * sizeof(float), carried_);
}

std::vector<float> PcmCollector::finish() {
  carried_ = 0;
  if (samples_.capacity() - samples_.size() > allowed_spare_samples(samples_.size())) {
    try {
      samples_.shrink_to_fit();
    } catch (const std::bad_alloc&) {
    }
  }
  return std::move(samples_);
}

}  // namespace brevo::task
