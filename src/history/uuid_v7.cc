/*
 * Builds a UUID from a 48-bit millisecond timestamp followed by random bits, then writes it as hex
 * text. The timestamp leads with its high byte first, so ids from different milliseconds sort by
 * time as plain strings.
 */
#include "history/uuid_v7.h"

#include <array>
#include <cstdint>
#include <random>

namespace brevo::history {

namespace {

// One engine per thread, seeded on that thread's first use, so no lock is needed.
std::mt19937_64& generator() {
  thread_local std::mt19937_64 engine([] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }());
  return engine;
}

}  // namespace

std::string uuid_v7_at(std::chrono::system_clock::time_point when) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  // Times before the epoch become 0; a negative count would wrap to a huge unsigned value.
  auto unix_ms = static_cast<std::uint64_t>(millis < 0 ? 0 : millis);
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(unix_ms >> (8 * (5 - i)));
  std::uint64_t high = generator()();
  std::uint64_t low = generator()();
  for (int i = 6; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(high >> (8 * (i - 6)));
  for (int i = 8; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(low >> (8 * (i - 8)));
  // Keeps the low four random bits and forces the high ones: 0xAB becomes 0x7B.
  bytes[6] = static_cast<std::uint8_t>(0x70 | (bytes[6] & 0x0F));  // version 7
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3F));  // RFC 9562 variant

  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0xF]);
  }
  return text;
}

std::string uuid_v7() { return uuid_v7_at(std::chrono::system_clock::now()); }

}  // namespace brevo::history
