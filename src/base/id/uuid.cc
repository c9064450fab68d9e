#include "base/id/uuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace brevo::id {

namespace {

using Bytes = std::array<std::uint8_t, 16>;

Bytes random_bytes() {
  Bytes bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Without a strong random source no identifier may be made; with no flags the call
      // only blocks until the pool is ready, so this means a kernel without getrandom.
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::string with_version(Bytes bytes, std::uint8_t version) {
  bytes[6] = static_cast<std::uint8_t>((version << 4) | (bytes[6] & 0x0F));
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3F));  // RFC 9562 variant
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0xF]);
  }
  return text;
}

}  // namespace

std::string uuid_v7_at(std::chrono::system_clock::time_point when) {
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  auto unix_ms = static_cast<std::uint64_t>(millis < 0 ? 0 : millis);
  Bytes bytes = random_bytes();
  for (std::size_t i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(unix_ms >> (8 * (5 - i)));
  return with_version(bytes, 7);
}

std::string uuid_v7() { return uuid_v7_at(std::chrono::system_clock::now()); }

std::string uuid_v4() { return with_version(random_bytes(), 4); }

}  // namespace brevo::id
