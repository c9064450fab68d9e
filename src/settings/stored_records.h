#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::settings {

// JSON records the program keeps in files of its own or receives from services. Each reader
// takes the complete text and answers the record or the reader's one-line message, position
// included. Unknown keys are skipped; a known key given twice fails.

// An instant as an offset from the Unix epoch; nanoseconds are always below one second.
struct EpochInstant {
  std::uint64_t secs_since_epoch = 0;
  std::uint32_t nanos_since_epoch = 0;
  friend bool operator==(const EpochInstant&, const EpochInstant&) = default;
};

struct Fingerprint {
  std::uint64_t bytes = 0;
  EpochInstant modified;
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

struct VerifiedFile {
  std::string sha256;
  Fingerprint fingerprint;
  friend bool operator==(const VerifiedFile&, const VerifiedFile&) = default;
};

// A model's ".verified.json": file name → what was verified. A name given twice keeps its last value.
struct VerificationCache {
  std::map<std::string, VerifiedFile> files;
};

struct ListedModel {
  std::string id;
};

// A provider's "/models" reply.
struct ModelsResponse {
  std::vector<ListedModel> data;
};

// "user_info.json" (camelCase keys).
struct CachedUserInfo {
  std::string id;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> nickname;
  std::optional<std::string> user_type;
  std::string cached_at;
};

// "access_token.json" (camelCase keys).
struct StoredAccessToken {
  std::string token;
  std::string token_type;
  std::int64_t expires_at_epoch_seconds = 0;
};

// The payload of an access token.
struct JwtClaims {
  std::int64_t exp = 0;
};

// A "thinking" or "delta" event of the official AI stream.
struct StreamDelta {
  std::string text;
};

// The "done" event of the official AI stream (camelCase keys).
struct StreamDone {
  std::string record_id;
  std::string model;
};

std::expected<VerificationCache, std::string> read_verification_cache(std::string_view text);
std::expected<ModelsResponse, std::string> read_models_response(std::string_view text);
std::expected<CachedUserInfo, std::string> read_cached_user_info(std::string_view text);
std::expected<StoredAccessToken, std::string> read_stored_access_token(std::string_view text);
std::expected<JwtClaims, std::string> read_jwt_claims(std::string_view text);
std::expected<StreamDelta, std::string> read_stream_delta(std::string_view text);
std::expected<StreamDone, std::string> read_stream_done(std::string_view text);
// A "tokens.json": an array of texts, positions kept.
std::expected<std::vector<std::string>, std::string> read_token_list(std::string_view text);

}  // namespace brevo::settings
