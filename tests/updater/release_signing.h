/*
 * Builds valid minisign material in memory with libsodium, so the tests need no stored keys. A
 * TestKey draws its key pair and key id once, at construction, and its const methods turn that
 * state into the text of a key file or a signature file. A signature file needs two signing passes
 * in a fixed order, because the second one covers the result of the first.
 */
#pragma once

#include <sodium.h>

#include <array>
#include <cstring>
#include <string>

// A minisign key pair made for one test, and signatures in the minisign file format.
namespace brevo::updater::testing {

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The computed length counts the terminating NUL, for example 5 for three input bytes, so the
  // string is cut back to the 4 characters of text.
  out.resize(std::strlen(out.c_str()));
  return out;
}

struct TestKey {
  std::array<unsigned char, 32> public_key{};
  std::array<unsigned char, 64> secret_key{};
  std::string key_id;

  TestKey() {
    // sodium_init returns 1 when the library is already set up, so making several keys in one
    // process is fine; a negative result means it cannot be used.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_key.data(), secret_key.data());
    key_id.resize(8);
    randombytes_buf(key_id.data(), key_id.size());
  }

  // The public-key file, Base64-encoded as the configuration carries it.
  std::string public_key_base64() const {
    // 2 tag bytes, 8 of key id and 32 of key make 42 raw bytes.
    std::string raw = "Ed" + key_id + std::string(reinterpret_cast<const char*>(public_key.data()), 32);
    return base64("untrusted comment: minisign public key test\n" + base64(raw) + "\n");
  }

  std::string sign_raw(const std::string& message) const {
    std::array<unsigned char, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key.data());
    return std::string(reinterpret_cast<const char*>(sig.data()), sig.size());
  }

  // The signature file of `bytes`; `prehashed` signs their BLAKE2b-512 digest ("ED").
  std::string signature_file(
      const std::string& bytes, bool prehashed = false,
      const std::string& trusted = "timestamp:1765843200\tfile:release.tar.gz\tversion:0.4.5") const {
    std::string message = bytes;
    if (prehashed) {
      std::array<unsigned char, 64> digest{};
      crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size(), nullptr, 0);
      message.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    std::string sig = sign_raw(message);
    // The global signature covers the 64 raw signature bytes followed by the comment text, without
    // the "trusted comment: " label. Signing the Base64 form or the whole line would not verify.
    std::string global = sign_raw(sig + trusted);
    return "untrusted comment: signature from a test key\n" + base64((prehashed ? "ED" : "Ed") + key_id + sig) +
           "\ntrusted comment: " + trusted + "\n" + base64(global) + "\n";
  }
};

}  // namespace brevo::updater::testing
