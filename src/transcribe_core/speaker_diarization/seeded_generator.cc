/*
 * Turns a 64-bit seed into a repeatable stream of random words. The constructor expands the seed
 * into the key, next_u32 hands out one chacha_block at a time, and next_u64 and next_unit both
 * draw through it, so mixed calls advance one shared position.
 */
#include "transcribe_core/speaker_diarization/seeded_generator.h"

#include <bit>

namespace brevo::transcribe {

namespace {

void quarter_round(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

}  // namespace

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key, std::uint64_t counter,
                                           std::uint64_t stream, int rounds) {
  std::array<std::uint32_t, 16> input{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int i = 0; i < 8; ++i) input[4 + i] = key[i];
  input[12] = static_cast<std::uint32_t>(counter);
  input[13] = static_cast<std::uint32_t>(counter >> 32);
  input[14] = static_cast<std::uint32_t>(stream);
  input[15] = static_cast<std::uint32_t>(stream >> 32);
  auto x = input;
  // Each pass is two rounds, columns then diagonals, so an odd count is rounded up.
  for (int r = 0; r < rounds; r += 2) {
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  // Without adding the input back, the rounds could be run in reverse to recover the key.
  for (int i = 0; i < 16; ++i) x[i] += input[i];
  return x;
}

SeededGenerator::SeededGenerator(std::uint64_t seed) {
  // PCG32 output words, little-endian, fill the key.
  constexpr std::uint64_t kMul = 6364136223846793005ull;
  constexpr std::uint64_t kInc = 11634580027462260723ull;
  std::uint64_t state = seed;
  for (auto& word : key_) {
    state = state * kMul + kInc;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rot = static_cast<int>(state >> 59);
    word = std::rotr(xorshifted, rot);
  }
}

std::uint32_t SeededGenerator::next_u32() {
  // index_ starts past the end, so the first draw makes block 0.
  if (index_ >= block_.size()) {
    block_ = chacha_block(key_, counter_++, 0, 12);
    index_ = 0;
  }
  return block_[index_++];
}

std::uint64_t SeededGenerator::next_u64() {
  // Separate statements fix the draw order, which a single expression would leave open.
  const std::uint64_t low = next_u32();
  const std::uint64_t high = next_u32();
  return (high << 32) | low;
}

double SeededGenerator::next_unit() {
  // A 52-bit integer fits a double exactly, so the largest result is 1 − 2^−52 and never rounds up
  // to 1.
  constexpr double kScale = 1.0 / static_cast<double>(1ull << 52);
  return static_cast<double>(next_u64() >> 12) * kScale;
}

}  // namespace brevo::transcribe
