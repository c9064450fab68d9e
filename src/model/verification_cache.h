#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

namespace brevo::model {

// An instant as an offset from the Unix epoch; nanoseconds are always below one second.
struct EpochInstant {
  std::uint64_t secs_since_epoch = 0;
  std::uint32_t nanos_since_epoch = 0;
  friend bool operator==(const EpochInstant&, const EpochInstant&) = default;
};

// What a verified file looked like: its size and modification time.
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

// A model's ".verified.json": file name → what was verified. A name given twice keeps its last
// value.
struct VerificationCache {
  std::map<std::string, VerifiedFile> files;
};

// Reads the complete text strictly; the failure is the reader's one-line message, position
// included. Unknown keys are skipped at every level; a known key given
// twice fails.
std::expected<VerificationCache, std::string> read_verification_cache(std::string_view text);

}  // namespace brevo::model
