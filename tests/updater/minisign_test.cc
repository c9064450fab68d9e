/*
 * Signs a small file with a fresh TestKey, then checks that the signature is accepted for the
 * unchanged file and refused once the file, the trusted comment or the signing key differs.
 * Parsing and verifying are separate steps: each altered case must still parse, so its refusal has
 * to come from verify_file. Malformed text has to fail earlier, in the two parsers.
 */
#include <gtest/gtest.h>

#include "tests/db/temp_dir.h"
#include "tests/updater/release_signing.h"
#include "updater/minisign.h"

namespace brevo::updater {
namespace {

using testing::TestKey;

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(UpdaterMinisign, BothSignatureFormsVerifyAndEveryAlterationIsRefused) {
  testing_support::TempDir dir;
  TestKey key;
  TestKey other;
  const std::string bytes = "release archive bytes\n";
  write(dir / "release", bytes);
  auto public_key = PublicKey::parse(key.public_key_base64());
  ASSERT_TRUE(public_key) << public_key.error();

  for (bool prehashed : {false, true}) {
    auto good = Signature::parse(key.signature_file(bytes, prehashed));
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(good->prehashed, prehashed);
    EXPECT_TRUE(verify_file(*public_key, *good, dir / "release")) << "prehashed=" << prehashed;
    // The Base64 of the signature file is read as well.
    EXPECT_TRUE(Signature::parse(testing::base64(key.signature_file(bytes, prehashed))));
  }

  struct Case {
    const char* name;
    std::string signature_file;
    std::string file_bytes;
    const char* error;
  };
  std::string signed_file = key.signature_file(bytes);
  std::string forged_comment = signed_file;
  // Turns "timestamp:1765843200" into "timestamp:91765843200". The file signature stays valid, so
  // what can catch this is the second signature, which covers the trusted comment.
  forged_comment.replace(forged_comment.find("timestamp:"), 10, "timestamp:9");
  const Case cases[] = {
      {"file changed", signed_file, "release archive bytes!\n", "signature does not match the file"},
      {"file cut short", signed_file, bytes.substr(0, 10), "signature does not match the file"},
      {"trusted comment changed", forged_comment, bytes, "trusted comment signature does not match"},
      {"another key", other.signature_file(bytes), bytes, "signed with another key"},
  };
  for (const auto& c : cases) {
    write(dir / "candidate", c.file_bytes);
    auto signature = Signature::parse(c.signature_file);
    ASSERT_TRUE(signature) << c.name;
    auto verdict = verify_file(*public_key, *signature, dir / "candidate");
    ASSERT_FALSE(verdict) << c.name;
    EXPECT_EQ(verdict.error(), c.error) << c.name;
  }
}

TEST(UpdaterMinisign, MalformedKeysAndSignaturesAreRefused) {
  TestKey key;
  EXPECT_FALSE(PublicKey::parse("not base64 at all!"));
  // The wrapping is well formed here, but the inner payload decodes to 10 bytes that do not start
  // with "Ed", where a key has 42.
  EXPECT_FALSE(PublicKey::parse(testing::base64("untrusted comment: x\n" + testing::base64("Xy12345678") + "\n")));
  std::string good = key.signature_file("x");
  EXPECT_FALSE(Signature::parse(good.substr(0, good.find("trusted comment:"))));  // two lines only
  std::string unknown = good;
  auto line = unknown.find('\n') + 1;
  // "Ed" encodes to a text starting "RW" and "ED" to one starting "RU". Overwriting two characters
  // keeps the length, so the line is still valid Base64 and the tag is what gets refused.
  unknown.replace(line, 2, "Rw");  // Base64 of an algorithm tag that is neither "Ed" nor "ED"
  EXPECT_FALSE(Signature::parse(unknown));
}

}  // namespace
}  // namespace brevo::updater
