#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "model/catalogue.h"
#include "model/model_error.h"
#include "model/verification_cache.h"

// Whether the files of a repository folder are exactly the pinned files, with a per-folder
// cache (".verified.json") of what was hashed, so that unchanged files are trusted by their
// length and last-write time. Every operation here is blocking file work; callers hold the
// repository file lock around it.
namespace brevo::model {

inline constexpr std::string_view kCacheFileName = ".verified.json";

// A file's length and last-write time as the file system reports them (seconds may be
// negative for times before 1970, which the cache cannot store).
struct FileFingerprint {
  std::uint64_t bytes = 0;
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;
  bool operator==(const FileFingerprint&) const = default;
};

// The cache form of a fingerprint; nothing for a time before 1970.
std::optional<Fingerprint> to_cache_fingerprint(const FileFingerprint& fingerprint);

// The compact JSON of a cache:
// {"files":{name:{"sha256","fingerprint":{"bytes","modified":{...}}}}}.
std::string serialize_verification_cache(const VerificationCache& cache);

// Missing or unreadable cache: empty. Nothing is logged.
VerificationCache read_verification_cache(const std::filesystem::path& dir);
// Writes through a fresh ".tmp??????" file renamed over the cache.
std::expected<void, std::error_code> write_verification_cache(const std::filesystem::path& dir,
                                                              const VerificationCache& cache);

// Absent when the file does not exist; OperationFailed "not a regular file: " for anything
// but a regular file.
std::expected<std::optional<FileFingerprint>, ModelError> file_fingerprint(const std::filesystem::path& path);

// Hashes the whole file and compares with `expected`; false also when the file changed while
// it was read.
std::expected<bool, ModelError> verify_file_digest(const std::filesystem::path& path, const std::string& expected,
                                                   const FileFingerprint& before);

// The digest a file is held to: its pinned one, or for a file the catalogue knows no digest
// of, the one recorded in `cache` when it was accepted; nothing when there is neither.
std::optional<std::string> expected_digest(const ModelFile& file, const VerificationCache& cache);

// Makes `to` hold a file without a pinned digest to the digest `from` recorded for it (no
// fingerprint: the next check hashes it). Nothing when `from` has no valid record.
void carry_recorded_digest(const VerificationCache& from, VerificationCache& to, const std::string& name);

void record_verified_file(VerificationCache& cache, const std::filesystem::path& dir, const ModelFile& file,
                          const FileFingerprint& fingerprint);

// Trusted by the cache entry, else hashed against the expected digest. A file without a pinned
// digest and without a record (the cache lost or damaged) is judged on its content as at its first
// acceptance and its digest recorded anew; the record of such a file that fails is kept.
std::expected<bool, ModelError> check_model_file(const std::filesystem::path& dir, const ModelFile& file,
                                                 VerificationCache& cache, bool force_rehash);

std::expected<bool, ModelError> validate_repository_files(const std::filesystem::path& model_root,
                                                          const ModelRepository& repository, bool force_rehash);

// Moves an already checked partial file over the destination and records it as verified. A
// file without a pinned digest is first checked here: its size, then its content as its
// engine reads it (a refusal deletes it and fails with DownloadFailed); the digest it has is
// recorded, and later checks hold the file to it.
std::expected<void, ModelError> verify_and_install_file(const std::filesystem::path& dir,
                                                        const std::filesystem::path& partial,
                                                        const std::filesystem::path& destination,
                                                        const ModelFile& file);

// A fresh temporary file ".tmp" + six random characters in `dir`, created exclusively.
std::expected<std::filesystem::path, std::error_code> create_temp_file(const std::filesystem::path& dir);

}  // namespace brevo::model
