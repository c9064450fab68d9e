/*
 * Feeds JSON texts to the readers of the model list and the verification cache, and checks the
 * fault text or the values read. In the table every outcome becomes one string, "<read>" on
 * success, so cases for both readers share one loop.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "model/models_response.h"
#include "model/verification_cache.h"
#include "tests/support/record_description.h"

namespace brevo::model {
namespace {

using testing_support::description;

TEST(ModelRecords, FaultsAndAcceptedFormsFollowTheReadersRules) {
  struct Case {
    std::string name;
    std::function<std::string()> read;
    std::string description;
  };
  // The text is captured by value because the reading happens later, in the loop, when the
  // argument no longer exists.
  auto models = [](std::string text) { return [text] { return description(read_models_response(text)); }; };
  auto cache = [](std::string text) { return [text] { return description(read_verification_cache(text)); }; };
  // Wraps a time stamp in an otherwise valid cache entry, so that a fault can only come from the
  // stamp.
  auto stamp = [](std::string modified) {
    return R"({"files":{"a.onnx":{"sha256":"x","fingerprint":{"bytes":1,"modified":)" + modified + "}}}}";
  };
  // In the last case the seconds are already the largest 64-bit value, and 1000000000 nanoseconds
  // make one more second, which does not fit. A member repeated inside an entry is a fault, unlike
  // a file name repeated in the files map, which the next test covers.
  const std::vector<Case> cases = {
      {"models with extras", models(R"({"object":"list","data":[{"id":"a","owned_by":"x"}]})"), "<read>"},
      {"models data null", models(R"({"data":null})"), "invalid type: null, expected a sequence"},
      {"models trailing comma", models(R"({"data":[{"id":"a"},]})"), "trailing comma"},
      {"cache empty files", cache(R"({"files":{}})"), "<read>"},
      {"cache sha twice", cache(R"({"files":{"a":{"sha256":"x","sha256":"x"}}})"), "duplicate field `sha256`"},
      {"cache entry not a record", cache(R"({"files":{"a":5}})"),
       "invalid type: integer `5`, expected struct VerifiedFile"},
      // A member the reader does not know is passed over at every level, the time stamp's
      // included; it neither stands in for a missing one nor spoils the rest of the cache.
      {"unknown members everywhere",
       cache(R"({"v":2,"files":{"a.onnx":{"sha256":"x","by":"hub","fingerprint":{"bytes":1,"inode":7,)"
             R"("modified":{"secs_since_epoch":1,"nanos_since_epoch":0,"zone":{"name":"UTC"}}}}}})"),
       "<read>"},
      {"stamp unknown key", cache(stamp(R"({"secs_since_epoch":1,"nanos":0})")), "missing field `nanos_since_epoch`"},
      {"stamp missing nanos", cache(stamp(R"({"secs_since_epoch":1})")), "missing field `nanos_since_epoch`"},
      {"stamp carry overflow",
       cache(stamp(R"({"secs_since_epoch":18446744073709551615,"nanos_since_epoch":1000000000})")),
       "overflow deserializing SystemTime epoch offset"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(), c.description) << c.name;
}

TEST(ModelRecords, ValuesAreKeptAsRead) {
  // The name "a" appears twice, and the later entry replaces the earlier one as a whole.
  auto cache = read_verification_cache(
      R"({"files":{"a":{"sha256":"old","fingerprint":{"bytes":1,"modified":{"secs_since_epoch":0,"nanos_since_epoch":0}}},)"
      R"("a":{"sha256":"new","fingerprint":{"bytes":2,"modified":{"secs_since_epoch":10,"nanos_since_epoch":1500000000}}}}})");
  ASSERT_TRUE(cache) << cache.error();
  ASSERT_EQ(cache->files.size(), 1u);
  const VerifiedFile& file = cache->files.at("a");
  EXPECT_EQ(file.sha256, "new");
  EXPECT_EQ(file.fingerprint.bytes, 2u);
  // Surplus nanoseconds carry over: 1500000000 is one second and 500000000 nanoseconds, so 10
  // seconds become 11.
  EXPECT_EQ(file.fingerprint.modified, (EpochInstant{11, 500000000}));

  auto listed = read_models_response(R"({"data":[{"id":"b"},{"id":"a"}]})");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->data.size(), 2u);
  // The order is that of the text, not sorted by id.
  EXPECT_EQ(listed->data[0].id, "b");
  // An empty list is a valid answer, whereas a null one is a fault.
  EXPECT_TRUE(read_models_response(R"({"data":[]})")->data.empty());
}

}  // namespace
}  // namespace brevo::model
