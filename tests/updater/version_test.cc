/*
 * Pins down how versions are parsed and ordered, and how the version is picked out of a
 * signature's trusted comment. The updater tests rely on both when they refuse older or relabelled
 * packages.
 */
#include <gtest/gtest.h>

#include "updater/updater.h"
#include "updater/version.h"

namespace brevo::updater {
namespace {

TEST(UpdaterVersion, PrecedenceFollowsSemanticVersioning) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Numeric parts compare as numbers: rc.2 comes before rc.10, though as text it would come after.
  // A leading v and build metadata do not affect the order.
  const Case cases[] = {
      {"0.4.5", "0.4.4", 1},         {"0.4.4", "0.4.4", 0},
      {"0.4.3", "0.4.4", -1},        {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},       {"v0.4.4", "0.4.4", 0},
      {"0.4.4+build.7", "0.4.4", 0}, {"0.4.5-rc.1", "0.4.4", 1},
      {"0.4.4-rc.1", "0.4.4", -1},   {"1.0.0-rc.2", "1.0.0-rc.10", -1},
      {"1.0.0-alpha", "1.0.0-1", 1}, {"1.0.0-a.b", "1.0.0-a", 1},
  };
  for (const auto& c : cases) {
    auto a = Version::parse(c.a);
    auto b = Version::parse(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare(*a, *b), c.expected) << c.a << " vs " << c.b;
    // Swapping the sides must flip the sign, so each row tests both directions.
    EXPECT_EQ(compare(*b, *a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(UpdaterVersion, MalformedVersionsAreRefused) {
  for (const char* text : {"", "0.4", "0.4.4.1", "01.4.4", "0.4.x", "0.4.4-", "0.4.4-a..b", "latest"}) {
    EXPECT_FALSE(Version::parse(text)) << text;
  }
}

TEST(UpdaterVersion, TheSignedVersionIsReadFromTheTrustedComment) {
  // The field name has to match from its start: "subversion:0.4.5" contains "version:" but yields
  // nothing. A tab or a space ends the value.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"timestamp:1765843200\tfile:brevoscribe.tar.gz\tversion:0.4.5", "0.4.5"},
      {"version:1.0.0-rc.1 file:x", "1.0.0-rc.1"},
      {"timestamp:1\tfile:release.tar.gz", std::nullopt},
      {"file:subversion:0.4.5", std::nullopt},
  };
  for (const auto& [comment, version] : cases) EXPECT_EQ(version_in_trusted_comment(comment), version) << comment;
}

}  // namespace
}  // namespace brevo::updater
