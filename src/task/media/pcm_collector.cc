#include "task/media/pcm_collector.h"

#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

namespace brevo::task {

namespace {

constexpr std::size_t kSamplesPerFileByte = 64;
constexpr std::size_t kFloorSamples = std::size_t{10} * 60 * kDecodeSampleRate;
constexpr std::size_t kCeilingSamples = std::size_t{6} * 3600 * kDecodeSampleRate;

// A long file's samples fill tens of MB, written once from front to back: in huge pages that
// costs a few dozen page faults instead of tens of thousands. Only advice, which a system
// without them ignores.
void advise_huge_pages(const std::vector<float>& samples) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(samples.data());
  const auto end = begin + samples.capacity() * sizeof(float);
  const auto from = (begin + kHuge - 1) & ~(kHuge - 1);
  const auto to = end & ~(kHuge - 1);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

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

PcmCollector::PcmCollector(std::size_t reserve_samples) { reserve(reserve_samples); }

void PcmCollector::reserve(std::size_t samples) {
  if (samples <= samples_.capacity()) return;
  try {
    grow(samples);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

void PcmCollector::grow(std::size_t samples) {
  samples_.reserve(samples);
  advise_huge_pages(samples_);
}

std::span<std::byte> PcmCollector::write_area() {
  // The list grows only when it is (all but) full, so that output that fits the reservation
  // never moves it; a read then simply takes what room is left.
  if (samples_.capacity() - whole_ < 2) {
    grow(std::max(whole_ + kReadBytes / sizeof(float) + 1, samples_.capacity() * 2));
  }
  // The carried bytes sit at the front of the first sample after the whole ones.
  const std::size_t end = std::min(samples_.capacity(), whole_ + kReadBytes / sizeof(float) + 1);
  // Only what lies past the list's end so far is zeroed: the carried bytes stay as they are.
  if (samples_.size() < end) samples_.resize(end);
  const auto bytes = std::as_writable_bytes(std::span(samples_).first(end)).subspan(whole_ * sizeof(float) + carried_);
  return bytes.first(std::min(kReadBytes, bytes.size()));
}

void PcmCollector::commit(std::size_t got) {
  bytes_read_ += got;
  const std::size_t in_hand = carried_ + got;
  const std::size_t whole = in_hand / sizeof(float);
  carried_ = in_hand - whole * sizeof(float);
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = whole_; i < whole_ + whole; ++i) {
      samples_[i] = std::bit_cast<float>(std::byteswap(std::bit_cast<std::uint32_t>(samples_[i])));
    }
  }
  whole_ += whole;
}

std::vector<float> PcmCollector::finish() {
  carried_ = 0;
  samples_.resize(whole_);
  if (samples_.capacity() - samples_.size() > allowed_spare_samples(samples_.size())) {
    try {
      samples_.shrink_to_fit();
    } catch (const std::bad_alloc&) {
    }
  }
  return std::move(samples_);
}

}  // namespace brevo::task
