/*
 * Hashes bytes with one libcrypto call and writes digests as 96 lowercase hex digits. The length
 * libcrypto reports must match the array, or the hash throws.
 */
#include "db/checksum.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace brevo::db {

Sha384 sha384(std::string_view bytes) {
  Sha384 digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha384(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-384 digest failed");  // only without a working libcrypto
  }
  return digest;
}

std::string to_hex(const Sha384& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    // High half first, so the byte 0x0A becomes 0a.
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

}  // namespace brevo::db
