/*
 * Exercises the model file check against real files in a temporary folder, with the verification
 * cache kept beside them as .verified.json. A check compares the file with its expected size and
 * digest, and records a match together with the file's size and modification time, so that a later
 * check can answer without hashing. The tests alter bytes, times, cache text and expected digest
 * one at a time to show which change forces a new hash. Installing from a partial download and
 * checking a whole repository are built on the same cache.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "model/verification.h"
#include "tests/model/model_hub.h"

namespace brevo::model {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::sha256_of;
using testing::write_file;

// Members initialize in the order they stand: repo needs dir, and file takes its digest and size
// (5000 + 4 = 5004) from bytes, so reordering them would read unset values.
struct Fixture {
  testing_support::TempDir dir;
  fs::path repo = dir / "repo";
  std::string bytes = std::string(5000, 'a') + "tail";
  ModelFile file{"model.onnx", "", sha256_of(bytes), bytes.size()};
  ModelRepository repository{"repo", {file}};

  Fixture() { write_file(repo / file.name, bytes); }
  fs::path path() const { return repo / file.name; }
  // Reads the cache from disk on every call, so one check can only profit from an earlier one
  // through what that one saved.
  std::expected<bool, ModelError> check(bool force = false) {
    VerificationCache cache = read_verification_cache(repo);
    return check_model_file(repo, file, cache, force);
  }
  // Rewrites the content in place and gives the file back its old last-write time: a change
  // that only a hash can see.
  void swap_content_keeping_time(const std::string& other) {
    // The times must be taken before the write, which itself moves the modification time.
    struct stat before {};
    ::stat(path().c_str(), &before);
    write_file(path(), other);
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, path().c_str(), times, 0);
  }
  void touch_at(std::int64_t secs) {
    struct timespec times[2] = {{secs, 0}, {secs, 0}};
    ::utimensat(AT_FDCWD, path().c_str(), times, 0);
  }
};

TEST(Verification, FirstCheckHashesSecondTrustsTheCacheTouchedFileRehashes) {
  Fixture f;
  EXPECT_FALSE(fs::exists(f.repo / ".verified.json"));
  ASSERT_EQ(f.check(), true);
  ASSERT_TRUE(fs::exists(f.repo / ".verified.json"));
  auto cache = read_verification_cache(f.repo);
  ASSERT_TRUE(cache.files.contains("model.onnx"));
  EXPECT_EQ(cache.files["model.onnx"].sha256, f.file.sha256);

  // Same length and time but other bytes: the cache is trusted, so nothing was hashed.
  std::string other = f.bytes;
  // One byte changes and the length stays 5004, so neither size nor time gives the swap away.
  other[10] = 'b';
  f.swap_content_keeping_time(other);
  EXPECT_EQ(f.check(), true);
  // Forced, the hash sees the difference and the entry goes.
  EXPECT_EQ(f.check(true), false);
  EXPECT_FALSE(read_verification_cache(f.repo).files.contains("model.onnx"));
  // With the entry gone even an unforced check has to hash, so the wrong bytes can no longer pass.
  EXPECT_EQ(f.check(), false);

  // The right bytes back, with a new time: hashed again and recorded with the new time.
  write_file(f.path(), f.bytes);
  // A fixed time makes the recorded seconds comparable with an exact number below.
  f.touch_at(1'700'000'000);
  EXPECT_EQ(f.check(), true);
  EXPECT_EQ(read_verification_cache(f.repo).files["model.onnx"].fingerprint.modified.secs_since_epoch, 1'700'000'000u);
}

TEST(Verification, WrongSizeMissingFileAndUnreadableCaches) {
  Fixture f;
  write_file(f.path(), f.bytes + "x");
  EXPECT_EQ(f.check(), false);
  fs::remove(f.path());
  EXPECT_EQ(f.check(), false);
  EXPECT_FALSE(fs::exists(f.repo / ".verified.json"));

  write_file(f.path(), f.bytes);
  // An empty file, plain text and valid JSON with a trailing character all read as a cache without
  // entries; the check then hashes again and writes a usable cache over the broken one.
  for (std::string broken : {"", "not json", R"({"files":{}}x)"}) {
    write_file(f.repo / ".verified.json", broken);
    EXPECT_TRUE(read_verification_cache(f.repo).files.empty()) << broken;
    EXPECT_EQ(f.check(), true);
    EXPECT_TRUE(read_verification_cache(f.repo).files.contains("model.onnx")) << broken;
  }
  // Extra members anywhere are ignored.
  auto entry = read_verification_cache(f.repo).files["model.onnx"];
  write_file(f.repo / ".verified.json",
             R"({"extra":1,"files":{"model.onnx":{"sha256":")" + entry.sha256 +
                 R"(","fingerprint":{"more":true,"bytes":)" + std::to_string(entry.fingerprint.bytes) +
                 R"(,"modified":{"secs_since_epoch":)" + std::to_string(entry.fingerprint.modified.secs_since_epoch) +
                 R"(,"nanos_since_epoch":)" + std::to_string(entry.fingerprint.modified.nanos_since_epoch) + "}}}}}");
  // Uses at() because operator[] would quietly create a default entry if the name were absent.
  EXPECT_EQ(read_verification_cache(f.repo).files.at("model.onnx"), entry);
}

TEST(Verification, CatalogueDigestChangeAndDirectoryInPlaceOfAFile) {
  Fixture f;
  ASSERT_EQ(f.check(), true);
  ModelFile repinned = f.file;
  // The file and its cache entry still agree with each other, but the entry's digest is no longer
  // the one asked for, so it must not count as a match.
  repinned.sha256 = std::string(64, '0');
  VerificationCache cache = read_verification_cache(f.repo);
  EXPECT_EQ(check_model_file(f.repo, repinned, cache, false), false);

  fs::remove(f.path());
  fs::create_directories(f.path());
  auto checked = f.check();
  // Tests for an error, not for the answer false: the result must hold no bool at all.
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind(), ModelError::Kind::OperationFailed);
  EXPECT_EQ(checked.error().detail(), "not a regular file: " + f.path().string());
}

TEST(Verification, InstallReplacesAndRecordsAndAFailedRenameDropsThePartial) {
  Fixture f;
  fs::path partial = f.repo / "model.onnx.download";
  write_file(f.path(), "older");
  write_file(partial, f.bytes);
  ASSERT_TRUE(verify_and_install_file(f.repo, partial, f.path(), f.file));
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(read_file(f.path()), f.bytes);
  EXPECT_TRUE(read_verification_cache(f.repo).files.contains("model.onnx"));

  // A destination that is a non-empty folder cannot be replaced.
  write_file(partial, f.bytes);
  fs::path blocked = f.repo / "blocked";
  write_file(blocked / "inside", "x");
  EXPECT_FALSE(verify_and_install_file(f.repo, partial, blocked, f.file));
  EXPECT_FALSE(fs::exists(partial));
}

TEST(Verification, RepositoryCheckStopsAtTheFirstFileThatFails) {
  Fixture f;
  ModelFile second{"second.bin", "", sha256_of("two"), 3};
  f.repository.files.push_back(second);
  // The call takes the parent folder, and the repository's "repo" leads to the files. The second
  // file does not exist yet, so one good file is not enough.
  EXPECT_EQ(validate_repository_files(f.dir.path(), f.repository, false), false);
  write_file(f.repo / "second.bin", "two");
  EXPECT_EQ(validate_repository_files(f.dir.path(), f.repository, false), true);
  EXPECT_EQ(read_verification_cache(f.repo).files.size(), 2u);
}

}  // namespace
}  // namespace brevo::model
