/*
 * Turns the JSON text of a verification cache into a VerificationCache, with one function per
 * nesting level. Each reader gathers its known keys in optionals while the object is walked, so
 * keys may come in any order, and only afterwards demands that they were present. The outermost
 * reader is handed to read_whole_record, and the same cursor passes down through the levels.
 */
#include "model/verification_cache.h"

#include <array>
#include <limits>
#include <optional>

#include "base/json/json_cursor.h"
#include "base/json/record_reading.h"

namespace brevo::model {

namespace {

// Brings the nanoseconds below one second by carrying whole seconds over: 5 s with 2,500,000,000
// ns becomes 7 s with 500,000,000 ns. Fingerprints are compared field by field, so one instant
// must have only one form.
EpochInstant read_epoch_instant(JsonCursor& c) {
  static constexpr std::array<std::string_view, 2> kKeys = {"secs_since_epoch", "nanos_since_epoch"};
  std::optional<std::uint64_t> secs;
  std::optional<std::uint32_t> nanos;
  c.read_object(
      "struct SystemTime",
      [&](const std::string& key) {
        if (key == kKeys[0])
          read_once(c, secs, key, [&] { return c.read_u64(); });
        else if (key == kKeys[1])
          read_once(c, nanos, key, [&] { return c.read_u32(); });
        else
          c.skip_value();
      },
      kRepeatedUnknownKeysAllowed);
  std::uint64_t seconds = take_required(c, secs, kKeys[0]);
  std::uint32_t nanoseconds = take_required(c, nanos, kKeys[1]);
  constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;
  std::uint64_t carried = nanoseconds / kNanosPerSecond;
  // The carry, at most 4 for a 32-bit count, is subtracted from the limit instead of added to the
  // seconds, because an unsigned sum would wrap to a small number and pass the test.
  if (seconds > std::numeric_limits<std::uint64_t>::max() - carried) {
    c.fail("overflow deserializing SystemTime epoch offset");
  }
  return EpochInstant{seconds + carried, nanoseconds % kNanosPerSecond};
}

Fingerprint read_fingerprint(JsonCursor& c) {
  std::optional<std::uint64_t> bytes;
  std::optional<EpochInstant> modified;
  c.read_object(
      "struct Fingerprint",
      [&](const std::string& key) {
        if (key == "bytes")
          read_once(c, bytes, key, [&] { return c.read_u64(); });
        else if (key == "modified")
          read_once(c, modified, key, [&] { return read_epoch_instant(c); });
        else
          c.skip_value();
      },
      kRepeatedUnknownKeysAllowed);
  Fingerprint fingerprint;
  fingerprint.bytes = take_required(c, bytes, "bytes");
  fingerprint.modified = take_required(c, modified, "modified");
  return fingerprint;
}

VerifiedFile read_verified_file(JsonCursor& c) {
  std::optional<std::string> sha256;
  std::optional<Fingerprint> fingerprint;
  c.read_object(
      "struct VerifiedFile",
      [&](const std::string& key) {
        if (key == "sha256")
          read_once(c, sha256, key, [&] { return c.read_string(); });
        else if (key == "fingerprint")
          read_once(c, fingerprint, key, [&] { return read_fingerprint(c); });
        else
          c.skip_value();
      },
      kRepeatedUnknownKeysAllowed);
  VerifiedFile file;
  file.sha256 = take_required(c, sha256, "sha256");
  file.fingerprint = take_required(c, fingerprint, "fingerprint");
  return file;
}

VerificationCache read_cache(JsonCursor& c) {
  std::optional<std::map<std::string, VerifiedFile>> files;
  c.read_object(
      "struct VerificationCache",
      [&](const std::string& key) {
        if (key == "files") {
          read_once(c, files, key, [&] {
            std::map<std::string, VerifiedFile> map;
            // Here the keys are file names, not fixed fields, so a repeat is no error;
            // insert_or_assign makes the later entry replace the earlier one, where insert would
            // keep the first.
            c.read_object(
                "a map", [&](const std::string& name) { map.insert_or_assign(name, read_verified_file(c)); },
                kRepeatedUnknownKeysAllowed);
            return map;
          });
        } else {
          c.skip_value();
        }
      },
      kRepeatedUnknownKeysAllowed);
  return VerificationCache{take_required(c, files, "files")};
}

}  // namespace

std::expected<VerificationCache, std::string> read_verification_cache(std::string_view text) {
  return read_whole_record<VerificationCache>(text, read_cache);
}

}  // namespace brevo::model
