/*
 * Reads minisign keys and signatures and checks a file against them with libsodium. Both parsers
 * take the same path: file_text undoes an optional outer Base64 layer, lines_of splits the result,
 * and base64_decode turns the key or signature lines into bytes that are cut at fixed offsets.
 * verify_file then needs two signatures to hold, one for the file and one for the trusted comment.
 * The text of the untrusted comment is dropped, so nothing may depend on it.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

namespace brevo::updater {

namespace {

void init_sodium_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no randomness source: nothing can be verified safely
  });
}

// Drops empty lines at the end but keeps those in between, because the parsers count lines:
// "a\r\nb\n\n" gives "a" and "b". The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this exit a last line with no newline would loop for ever: npos + 1 wraps to 0 and
    // nothing would be removed.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// The file text itself, or the file text encoded in Base64 as a whole.
std::expected<std::string, std::string> file_text(std::string_view text) {
  // base64_decode skips no whitespace, so a newline left at the end of the text would make it
  // fail.
  text = trim(text);
  if (text.starts_with("untrusted comment:")) return std::string(text);
  auto decoded = base64_decode(text);
  if (!decoded) return std::unexpected("neither a minisign file nor its Base64");
  return decoded;
}

// The space at the end is part of the prefix and so stays out of the comment that is verified.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  init_sodium_once();
  // Four characters give three bytes, and the extra 3 cover a remainder. The 56 characters of a
  // key line get 45 bytes of room for 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium may stop at a foreign character and still return 0, so
  // comparing `end` with the end of the text is what refuses trailing characters.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::unexpected(std::string("invalid Base64"));
  }
  out.resize(length);
  return out;
}

std::expected<PublicKey, std::string> PublicKey::parse(std::string_view text) {
  auto file = file_text(text);
  if (!file) return std::unexpected("public key: " + file.error());
  auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:"))
    return std::unexpected(std::string("public key: expected a comment line and a key line"));
  auto raw = base64_decode(trim(lines[1]));
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key. The size is tested first so that the
  // copies below stay within the buffer.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
    return std::unexpected(std::string("public key: not an Ed25519 minisign key"));
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<Signature, std::string> Signature::parse(std::string_view text) {
  auto file = file_text(text);
  if (!file) return std::unexpected("signature: " + file.error());
  auto lines = lines_of(*file);
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
    return std::unexpected(std::string("signature: expected four lines with an untrusted and a trusted comment"));
  auto raw = base64_decode(trim(lines[1]));
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  if (!raw || raw->size() != 74) return std::unexpected(std::string("signature: malformed signature line"));
  Signature signature;
  // The view is made before cutting: substr on the string itself would return a temporary and
  // leave the view dangling.
  std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm == "ED") {
    signature.prehashed = true;
  } else if (algorithm != "Ed") {
    return std::unexpected(std::string("signature: unknown algorithm"));
  }
  std::memcpy(signature.key_id.data(), raw->data() + 2, 8);
  std::memcpy(signature.signature.data(), raw->data() + 10, 64);
  // Not trimmed, since verify_file rebuilds the signed message from these exact bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = base64_decode(trim(lines[3]));
  if (!global || global->size() != 64) return std::unexpected(std::string("signature: malformed global signature"));
  std::memcpy(signature.global_signature.data(), global->data(), 64);
  return signature;
}

std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& file) {
  init_sodium_once();
  // The id is only a label that allows a clearer message; the signature checks below decide.
  if (key.key_id != signature.key_id) return std::unexpected(std::string("signed with another key"));
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + file.string());
  int verdict = -1;
  if (signature.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(1 << 16);
    // The last, short read sets the fail state but still has bytes to hash, hence the gcount test.
    // A file of 70,000 bytes comes as 65,536 and then 4,464.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(in.gcount()));
    }
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    verdict = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    // This form signs the file's own bytes, and the verify call wants them in one piece, so the
    // whole file is held in memory.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    verdict = crypto_sign_verify_detached(
        signature.signature.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), key.key.data());
  }
  // Tested before the verdict, so that a read error is not reported as a mismatch.
  if (in.bad()) return std::unexpected("cannot read " + file.string());
  if (verdict != 0) return std::unexpected(std::string("signature does not match the file"));
  // The trusted comment is bound to the signature by the global signature.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  // With the comment "version:0.4.5" the message is 64 + 13 = 77 bytes.
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("trusted comment signature does not match"));
  }
  return {};
}

}  // namespace brevo::updater
