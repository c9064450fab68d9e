/*
 * Checks generated UUIDs by their text: their shape, their distinctness over 1000 calls and, for
 * the time-led kind, the millisecond timestamp that opens them. Fixed times go in through
 * uuid_v7_at, so prefix and order are tested without the real clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>

#include "base/id/uuid.h"

namespace brevo::id {
namespace {

TEST(Uuid, Version7IdsAreWellFormedDistinctAndLedByTheTime) {
  // The third group opens with the version digit 7; the fourth opens with 8 to b, whose top two
  // bits are 10, the variant.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    std::string id = uuid_v7();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
  // 0x0123456789ab milliseconds after the epoch lead the id.
  auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(0x0123456789abLL));
  EXPECT_TRUE(uuid_v7_at(at).starts_with("01234567-89ab-7"));
  // Before the epoch counts as the epoch.
  EXPECT_TRUE(
      uuid_v7_at(std::chrono::system_clock::time_point(std::chrono::milliseconds(-5))).starts_with("00000000-0000-7"));
}

TEST(Uuid, Version7IdsOfLaterMillisecondsSortAfterEarlierOnes) {
  using std::chrono::milliseconds;
  std::chrono::system_clock::time_point base(milliseconds(1'700'000'000'000LL));
  std::string previous = uuid_v7_at(base);
  // Steps count from base, whose low byte is zero: 255 fills that byte and 256 carries into the
  // next.
  for (long step : {1L, 2L, 255L, 256L, 65'536L}) {
    std::string next = uuid_v7_at(base + milliseconds(step));
    EXPECT_LT(previous, next) << step;
    previous = next;
  }
}

TEST(Uuid, Version4IdsAreWellFormedAndDistinct) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    std::string id = uuid_v4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace
}  // namespace brevo::id
