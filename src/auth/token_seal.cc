#include "auth/token_seal.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/secret/secret_store.h"

namespace brevo::auth {

namespace {

constexpr std::string_view kMagic = "BVSEAL1:";
constexpr std::size_t kHeaderBytes = kMagic.size() + crypto_secretbox_NONCEBYTES;
constexpr secret::SecretItem kKeyItem{kTokenKeyService, kTokenKeyAccount};
constexpr std::string_view kKeyLabel = "Brevoscribe access token key";

// Text that may hold a secret; wiped when it goes.
struct WipedText {
  std::string text;
  WipedText() = default;
  explicit WipedText(std::string value) : text(std::move(value)) {}
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  ~WipedText() { sodium_memzero(text.data(), text.size()); }
};

// The key bytes, wiped when they go.
class TokenKey {
 public:
  TokenKey() = default;
  TokenKey(const TokenKey&) = delete;
  TokenKey& operator=(const TokenKey&) = delete;
  ~TokenKey() { sodium_memzero(bytes_.data(), bytes_.size()); }
  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return crypto_secretbox_KEYBYTES; }

 private:
  std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes_{};
};

std::expected<void, std::string> sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) return std::unexpected(std::string("libsodium could not be initialised"));
  return {};
}

// The key is kept as lower-case hex: a Secret Service password is text.
bool decode_key(const WipedText& hex, TokenKey& key) {
  std::size_t length = 0;
  const char* end = nullptr;
  return sodium_hex2bin(key.data(), key.size(), hex.text.data(), hex.text.size(), nullptr, &length, &end) == 0 &&
         length == key.size() && end == hex.text.data() + hex.text.size();
}

// Reads the stored key into `key`. Answers none when it is there, the reason when there is no
// usable key, or the Secret Service's failure.
std::expected<std::optional<std::string>, std::string> read_key(TokenKey& key) {
  auto found = secret::lookup_password(kKeyItem);
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::optional<std::string>("no access token key in the Secret Service");
  WipedText hex(std::move(**found));
  if (!decode_key(hex, key)) return std::optional<std::string>("the access token key in the Secret Service is damaged");
  return std::optional<std::string>{};
}

// The stored key, or a new one stored first. One caller at a time, so two first saves in this
// process do not make two keys.
std::expected<void, std::string> read_or_create_key(TokenKey& key) {
  static std::mutex creating;
  std::lock_guard lock(creating);
  auto missing = read_key(key);
  if (!missing) return std::unexpected(missing.error());
  if (!*missing) return {};
  // No usable key: nothing sealed before can be opened anyway, so a new key replaces it.
  randombytes_buf(key.data(), key.size());
  WipedText hex(std::string(key.size() * 2 + 1, '\0'));
  sodium_bin2hex(hex.text.data(), hex.text.size(), key.data(), key.size());
  hex.text.resize(key.size() * 2);
  return secret::store_password(kKeyItem, kKeyLabel, hex.text);
}

}  // namespace

bool looks_sealed(std::string_view content) { return content.starts_with(kMagic); }

std::expected<std::string, std::string> seal_token_text(std::string_view text) {
  if (auto ready = sodium_ready(); !ready) return std::unexpected(ready.error());
  TokenKey key;
  if (auto got = read_or_create_key(key); !got) return std::unexpected(got.error());
  std::string sealed(kHeaderBytes + crypto_secretbox_MACBYTES + text.size(), '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
  std::memcpy(bytes, kMagic.data(), kMagic.size());
  unsigned char* nonce = bytes + kMagic.size();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(bytes + kHeaderBytes, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nonce,
                        key.data());
  return sealed;
}

std::expected<std::string, std::string> open_token_text(std::string_view content) {
  if (auto ready = sodium_ready(); !ready) return std::unexpected(ready.error());
  if (!looks_sealed(content) || content.size() < kHeaderBytes + crypto_secretbox_MACBYTES)
    return std::unexpected(std::string("sealed content is too short"));
  TokenKey key;
  auto missing = read_key(key);
  if (!missing) return std::unexpected(missing.error());
  if (*missing) return std::unexpected(std::move(**missing));
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  std::string text(content.size() - kHeaderBytes - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), bytes + kHeaderBytes,
                                 content.size() - kHeaderBytes, bytes + kMagic.size(), key.data()) != 0)
    return std::unexpected(std::string("sealed content does not open with the stored key"));
  return text;
}

}  // namespace brevo::auth
