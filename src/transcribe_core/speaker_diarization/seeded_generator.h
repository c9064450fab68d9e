#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brevo::transcribe {

// The ChaCha keystream block for a 256-bit key, a 64-bit block counter and a 64-bit stream
// number after `rounds` rounds (20 for the cipher, 12 for the generator below).
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key, std::uint64_t counter,
                                           std::uint64_t stream, int rounds);

// A reproducible pseudo-random generator: a ChaCha12 keystream whose key is expanded from a
// 64-bit seed by PCG32. The same seed gives the same sequence on every machine and run.
class SeededGenerator {
 public:
  explicit SeededGenerator(std::uint64_t seed);

  std::uint32_t next_u32();
  // Two consecutive words, the first one low.
  std::uint64_t next_u64();
  // In [0, 1), from the top 52 bits of one 64-bit draw.
  double next_unit();

 private:
  std::array<std::uint32_t, 8> key_{};
  std::uint64_t counter_ = 0;
  std::array<std::uint32_t, 16> block_{};
  std::size_t index_ = 16;
};

}  // namespace brevo::transcribe
