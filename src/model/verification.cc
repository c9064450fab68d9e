#include "model/verification.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/io/private_folders.h"
#include "base/io/unique_fd.h"
#include "model/content_check.h"
#include "model/log_channels.h"
#include "model/sha256.h"

namespace brevo::model {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashBuffer = 1 << 20;

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

FileFingerprint from_stat(const struct stat& info) {
  return FileFingerprint{static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                         static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

bool cache_entry_matches(const VerifiedFile& entry, const std::string& digest, const FileFingerprint& current) {
  auto stored = to_cache_fingerprint(current);
  return stored && entry.sha256 == digest && entry.fingerprint == *stored;
}

std::expected<void, ModelError> open_once(const fs::path& path) {
  io::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(map_model_io_error(last_error()));
  return {};
}

bool is_digest(const std::string& text) {
  return text.size() == 64 &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The digest of the whole file, or nothing (logged) when it changed while it was read.
std::expected<std::optional<std::string>, ModelError> hash_file(const fs::path& path, const FileFingerprint& before) {
  io::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(map_model_io_error(last_error()));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<char> buffer(kHashBuffer);
  Sha256 digest;
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(map_model_io_error(last_error()));
    if (n == 0) break;
    digest.update(std::span<const char>(buffer.data(), static_cast<std::size_t>(n)));
  }
  auto after = file_fingerprint(path);
  if (!after) return std::unexpected(after.error());
  struct stat open_info {};
  if (::fstat(fd.get(), &open_info) != 0) return std::unexpected(map_model_io_error(last_error()));
  if (!*after || **after != before || from_stat(open_info) != **after) {
    log::warn(logs::kValidation, "[model][validation] changed_during_check file={}", path.string());
    return std::optional<std::string>();
  }
  return std::optional<std::string>(digest.hex_digest());
}

void record_digest(VerificationCache& cache, const fs::path& dir, const std::string& name, const std::string& digest,
                   const FileFingerprint& fingerprint) {
  // A time before 1970 cannot be stored: the entry is left out, so the file is hashed again
  // next time (a failed cache write never fails a check).
  auto stored = to_cache_fingerprint(fingerprint);
  if (!stored) return;
  cache.files.insert_or_assign(name, VerifiedFile{digest, *stored});
  (void)write_verification_cache(dir, cache);
}

// What the content check of a file without a pinned digest found: the digest of the bytes that
// were checked, or why the file was refused.
struct ContentVerdict {
  std::optional<std::string> digest;
  std::string refused;
};

// Judges a file whose digest the catalogue does not know: right size, content its engine reads.
// Hashed after the content check against the fingerprint taken before it, so that the digest is
// that of the very bytes that were checked.
std::expected<ContentVerdict, ModelError> judge_unpinned_content(const fs::path& dir, const fs::path& path,
                                                                 const ModelFile& file, const FileFingerprint& before) {
  if (before.bytes != file.size) return ContentVerdict{std::nullopt, "not the pinned size"};
  if (auto content = check_file_content(dir.filename().string(), file, path); !content)
    return ContentVerdict{std::nullopt, content.error()};
  auto digest = hash_file(path, before);
  if (!digest) return std::unexpected(digest.error());
  if (!*digest) return ContentVerdict{std::nullopt, "changed while it was checked"};
  return ContentVerdict{std::move(*digest), {}};
}

// Takes a downloaded file whose digest the catalogue does not know. Answers the digest it had, or
// DownloadFailed (the file deleted) when refused.
std::expected<std::string, ModelError> accept_unpinned_file(const fs::path& dir, const fs::path& path,
                                                            const ModelFile& file) {
  auto refuse = [&](const std::string& why) -> std::expected<std::string, ModelError> {
    log::warn(logs::kValidation, "[model][validation] content_check_failed file={} detail={}", path.string(), why);
    std::error_code ignored;
    fs::remove(path, ignored);
    return std::unexpected(model_download_failed("size/hash mismatch file=" + file.name));
  };
  auto before = file_fingerprint(path);
  if (!before) return std::unexpected(before.error());
  if (!*before) return refuse("not the pinned size");
  auto verdict = judge_unpinned_content(dir, path, file, **before);
  if (!verdict) return std::unexpected(verdict.error());
  if (!verdict->digest) return refuse(verdict->refused);
  return std::move(*verdict->digest);
}

// An installed file without a pinned digest whose record is gone (the cache was lost or
// damaged): judged on its content again, exactly as when it was first accepted, and its digest
// recorded anew. Without this an offline user would lose every such model to a cache file.
// A refused file stays where it is (the next download replaces it).
std::expected<bool, ModelError> recheck_unpinned_file(const fs::path& dir, const fs::path& path, const ModelFile& file,
                                                      VerificationCache& cache, const FileFingerprint& current) {
  auto verdict = judge_unpinned_content(dir, path, file, current);
  if (!verdict) return std::unexpected(verdict.error());
  if (!verdict->digest) {
    log::warn(logs::kValidation, "[model][validation] content_check_failed file={} detail={}", path.string(),
              verdict->refused);
    return false;
  }
  log::warn(logs::kValidation, "[model][validation] unpinned_file_rechecked file={} sha256={}", path.string(),
            *verdict->digest);
  record_digest(cache, dir, file.name, *verdict->digest, current);
  return true;
}

}  // namespace

std::optional<std::string> expected_digest(const ModelFile& file, const VerificationCache& cache) {
  if (file.pinned()) return file.sha256;
  auto entry = cache.files.find(file.name);
  if (entry == cache.files.end() || !is_digest(entry->second.sha256)) return std::nullopt;
  return entry->second.sha256;
}

std::optional<Fingerprint> to_cache_fingerprint(const FileFingerprint& fingerprint) {
  if (fingerprint.secs < 0) return std::nullopt;
  return Fingerprint{fingerprint.bytes, EpochInstant{static_cast<std::uint64_t>(fingerprint.secs), fingerprint.nanos}};
}

std::string serialize_verification_cache(const VerificationCache& cache) {
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const auto& [name, entry] : cache.files) {
    nlohmann::ordered_json modified;
    modified["secs_since_epoch"] = entry.fingerprint.modified.secs_since_epoch;
    modified["nanos_since_epoch"] = entry.fingerprint.modified.nanos_since_epoch;
    nlohmann::ordered_json fingerprint;
    fingerprint["bytes"] = entry.fingerprint.bytes;
    fingerprint["modified"] = std::move(modified);
    nlohmann::ordered_json value;
    value["sha256"] = entry.sha256;
    value["fingerprint"] = std::move(fingerprint);
    files[name] = std::move(value);
  }
  nlohmann::ordered_json root;
  root["files"] = std::move(files);
  return root.dump();
}

VerificationCache read_verification_cache(const fs::path& dir) {
  io::UniqueFd fd(::open((dir / kCacheFileName).c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  auto parsed = read_verification_cache(std::string_view(text));
  return parsed ? std::move(*parsed) : VerificationCache{};
}

std::expected<fs::path, std::error_code> create_temp_file(const fs::path& dir) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 64; ++attempt) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return std::unexpected(last_error());
    std::string name = ".tmp";
    for (unsigned char byte : random) name.push_back(kAlphabet[byte % (sizeof kAlphabet - 1)]);
    fs::path path = dir / name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, io::new_file_mode(path));
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::unexpected(last_error());
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::expected<void, std::error_code> write_verification_cache(const fs::path& dir, const VerificationCache& cache) {
  auto temp = create_temp_file(dir);
  if (!temp) return std::unexpected(temp.error());
  auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
    std::error_code ignored;
    fs::remove(*temp, ignored);
    return std::unexpected(error);
  };
  std::string text = serialize_verification_cache(cache);
  {
    io::UniqueFd fd(::open(temp->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) return fail(last_error());
    std::size_t written = 0;
    while (written < text.size()) {
      ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(n < 0 ? last_error() : std::make_error_code(std::errc::io_error));
      written += static_cast<std::size_t>(n);
    }
    if (fd.close() != 0) return fail(last_error());
  }
  if (::rename(temp->c_str(), (dir / kCacheFileName).c_str()) != 0) return fail(last_error());
  return {};
}

std::expected<std::optional<FileFingerprint>, ModelError> file_fingerprint(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<FileFingerprint>();
    return std::unexpected(map_model_io_error(last_error()));
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected(model_operation_failed("not a regular file: " + path.string()));
  return std::optional<FileFingerprint>(from_stat(info));
}

std::expected<bool, ModelError> verify_file_digest(const fs::path& path, const std::string& expected,
                                                   const FileFingerprint& before) {
  auto digest = hash_file(path, before);
  if (!digest) return std::unexpected(digest.error());
  if (!*digest) return false;
  if (**digest != expected) {
    log::warn(logs::kValidation, "[model][validation] hash_mismatch file={}", path.string());
    return false;
  }
  return true;
}

void carry_recorded_digest(const VerificationCache& from, VerificationCache& to, const std::string& name) {
  auto entry = from.files.find(name);
  if (entry == from.files.end() || !is_digest(entry->second.sha256)) return;
  auto existing = to.files.find(name);
  if (existing != to.files.end() && existing->second.sha256 == entry->second.sha256) return;
  to.files.insert_or_assign(name, VerifiedFile{entry->second.sha256, Fingerprint{}});
}

void record_verified_file(VerificationCache& cache, const fs::path& dir, const ModelFile& file,
                          const FileFingerprint& fingerprint) {
  record_digest(cache, dir, file.name, file.sha256, fingerprint);
}

std::expected<bool, ModelError> check_model_file(const fs::path& dir, const ModelFile& file, VerificationCache& cache,
                                                 bool force_rehash) {
  fs::path path = dir / file.name;
  auto current = file_fingerprint(path);
  if (!current) return std::unexpected(current.error());
  // A file without a pinned digest is held to the one recorded when it was accepted; without
  // a record it is judged on its content, as at its first acceptance.
  auto digest = expected_digest(file, cache);
  if (*current && (*current)->bytes == file.size && !digest) {
    return recheck_unpinned_file(dir, path, file, cache, **current);
  }
  if (*current && (*current)->bytes == file.size && digest) {
    if (!force_rehash) {
      auto entry = cache.files.find(file.name);
      if (entry != cache.files.end() && cache_entry_matches(entry->second, *digest, **current)) {
        if (auto opened = open_once(path); !opened) return std::unexpected(opened.error());
        return true;
      }
    }
    auto verified = verify_file_digest(path, *digest, **current);
    if (!verified) return std::unexpected(verified.error());
    if (*verified) {
      record_digest(cache, dir, file.name, *digest, **current);
      return true;
    }
  }
  // The record of a file without a pinned digest is kept when the file fails it: it is all that
  // holds the file to what was accepted, and without it a changed file that its engine still
  // reads would pass the content check. Only a new download or copy replaces the record.
  if (file.pinned() && cache.files.erase(file.name) > 0) {
    if (auto written = write_verification_cache(dir, cache); !written) {
      log::warn(logs::kValidation, "[model][validation] cache_invalidation_write_failed detail={}",
                written.error().message());
    }
  }
  return false;
}

std::expected<bool, ModelError> validate_repository_files(const fs::path& model_root, const ModelRepository& repository,
                                                          bool force_rehash) {
  fs::path dir = model_root / repository.dir;
  VerificationCache cache = read_verification_cache(dir);
  for (const auto& file : repository.files) {
    auto checked = check_model_file(dir, file, cache, force_rehash);
    if (!checked || !*checked) return checked;
  }
  return true;
}

std::expected<void, ModelError> verify_and_install_file(const fs::path& dir, const fs::path& partial,
                                                        const fs::path& destination, const ModelFile& file) {
  VerificationCache cache = read_verification_cache(dir);
  std::error_code ec;
  fs::path absolute = fs::absolute(partial, ec);
  if (ec) return std::unexpected(map_model_io_error(ec));
  std::string digest = file.sha256;
  if (!file.pinned()) {
    auto accepted = accept_unpinned_file(dir, absolute, file);
    if (!accepted) return std::unexpected(accepted.error());
    digest = std::move(*accepted);
  }
  if (::rename(absolute.c_str(), destination.c_str()) != 0) {
    std::error_code rename_error = last_error();
    fs::remove(absolute, ec);
    return std::unexpected(map_model_io_error(rename_error));
  }
  auto installed = file_fingerprint(destination);
  if (!installed) return std::unexpected(installed.error());
  if (!*installed) return std::unexpected(model_operation_failed("downloaded file disappeared"));
  if (!file.pinned()) {
    log::warn(logs::kValidation, "[model][validation] unpinned_file_accepted file={} sha256={}", destination.string(),
              digest);
  }
  record_digest(cache, dir, file.name, digest, **installed);
  return {};
}

}  // namespace brevo::model
