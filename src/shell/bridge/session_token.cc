/*
 * Builds a secret from 32 bytes of kernel randomness written as hex, and compares a presented
 * secret with the expected one. The two functions share no state, and a failed random read comes
 * back as an error value.
 */
#include "shell/bridge/session_token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace brevo::shell {

std::expected<std::string, std::string> generate_session_token() {
  std::array<unsigned char, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string("getrandom failed: ") + std::strerror(errno));
    }
    // getrandom may return fewer bytes than asked for, so the next round resumes at the first
    // unfilled byte.
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(64);
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

bool tokens_equal(std::string_view expected, std::string_view given) {
  // A length mismatch sets a bit that no later OR can clear, so "abc" given for "ab" fails
  // although both compared bytes match.
  unsigned char diff = expected.size() == given.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= static_cast<unsigned char>(static_cast<unsigned char>(expected[i]) ^ other);
  }
  return diff == 0;
}

}  // namespace brevo::shell
