#pragma once

// Turns ffmpeg's raw output (little-endian 32-bit floats, arriving in reads of any size) into
// samples, read straight into the sample list, and decides how much room that list takes up front
// and keeps at the end.
//
//   PcmCollector pcm(initial_sample_reservation(seconds, file_bytes));   // or 0, and later:
//   pcm.reserve(initial_sample_reservation(seconds, file_bytes));        // when the scan arrives
//   auto area = pcm.write_area();               // read(fd, area.data(), area.size())
//   pcm.commit(got);                             // whole samples taken, 0..3 bytes carried
//   std::vector<float> samples = pcm.finish();   // stray trailing bytes dropped

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brevo::task {

inline constexpr std::uint32_t kDecodeSampleRate = 16'000;

// The up-front reservation, in samples, for a scanned duration: its samples plus a second (the
// resampler and mix may run a little longer), but never more than the file could plausibly
// hold (64 samples per byte of file, at least ten minutes) nor more than six hours. A damaged
// file that claims a huge duration gets a modest list that grows as samples really arrive.
std::size_t initial_sample_reservation(double scanned_seconds, std::uint64_t file_bytes);

class PcmCollector {
 public:
  static constexpr std::size_t kReadBytes = 64 * 1024;

  // A reservation the system refuses is skipped: the list then grows as it fills.
  explicit PcmCollector(std::size_t reserve_samples);

  // Room for `samples` in all, for a duration learnt while samples already arrive (they move
  // once); as in the constructor, a refusal is skipped.
  void reserve(std::size_t samples);
  // Where the next read goes: the sample list itself, after the carried bytes of an incomplete
  // sample; kReadBytes at most. May grow the list (std::bad_alloc when it cannot).
  std::span<std::byte> write_area();
  // Takes `got` bytes written into write_area().
  void commit(std::size_t got);

  std::uint64_t bytes_read() const { return bytes_read_; }
  std::size_t sample_count() const { return whole_; }
  // The samples, with at most a small slack of spare capacity; stray bytes are dropped.
  std::vector<float> finish();

 private:
  void grow(std::size_t samples);

  // Whole samples first, then the carried bytes of the next one, then room for the next read
  // (zeroed as the list grows: the price of reading into a std::vector).
  std::vector<float> samples_;
  std::size_t whole_ = 0;
  std::size_t carried_ = 0;
  std::uint64_t bytes_read_ = 0;
};

// Spare capacity a finished list may keep: a second of audio plus 1/64 of its length.
std::size_t allowed_spare_samples(std::size_t samples);

}  // namespace brevo::task
