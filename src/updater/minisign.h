#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevo::updater {

// A minisign public key: the key id and the Ed25519 public key. Read from the key file (an
// untrusted comment line and the Base64 of "Ed" + key id + key) or from the Base64 of that file,
// the form the application configuration carries.
struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};

  static std::expected<PublicKey, std::string> parse(std::string_view text);
};

// A minisign signature file: untrusted comment, the Base64 of the algorithm ("Ed" signs the
// file itself, "ED" its BLAKE2b-512 digest) + key id + signature, the trusted comment, and the
// global signature over the signature and the trusted comment. Also read from its Base64.
struct Signature {
  bool prehashed = false;
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;
  std::array<unsigned char, 64> global_signature{};

  static std::expected<Signature, std::string> parse(std::string_view text);
};

// Checks that `file` is what `key` signed, trusted comment included; the failure says why.
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& file);

// Standard Base64 (with padding) decoding; nothing on malformed input.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace brevo::updater
