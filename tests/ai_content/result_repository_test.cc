/*
 * Checks how AI results are stored, loaded, replaced and deleted together with their transcripts,
 * and how result state and errors look to callers. The fixture tests save a transcript first,
 * because a result can be stored only for a task id that has one. They then go through the free
 * functions on the shared pool and count rows with plain SQL where the returned values alone would
 * not show what the table holds. The last test needs no database and pins the error table.
 */
#include <gtest/gtest.h>

#include "ai_content/records.h"
#include "ai_content/result_repository.h"
#include "tests/history/history_fixture.h"

namespace brevo::ai_content {
namespace {

using history::testing::make_record;
using ResultTest = history::testing::RepositoryTest;

// Fills the two byok provider fields with empty braces and fixes the time at 42, so expected
// values can be written out literally.
AiResult official(std::string task_id, std::string markdown) {
  return {std::move(task_id), std::move(markdown), ResultProvider::Official, "deepseek-pro", {}, {}, 42};
}

TEST_F(ResultTest, ATranscriptWithoutResultIsNoneAndAnUnknownOneIsNotFound) {
  save(make_record("t1", {"x"}));
  // A known transcript without a result succeeds with an empty optional, while an unknown id is an
  // error. Callers must check for both.
  EXPECT_EQ(load_ai_result(*pool_, "t1").value(), std::nullopt);
  EXPECT_EQ(load_ai_result(*pool_, "nope").error().code(), "416001");
}

TEST_F(ResultTest, StoringTwiceKeepsOneRowWithTheSecondValues) {
  save(make_record("t1", {"x"}));
  ASSERT_TRUE(store_ai_result(*pool_, official("t1", "first")));
  AiResult second{"t1", "second", ResultProvider::Byok, "gpt", "pid", "Name", 7};
  ASSERT_TRUE(store_ai_result(*pool_, second));
  EXPECT_EQ(load_ai_result(*pool_, "t1").value(), second);
  auto c = sql();
  // The load above would also pass if the older row were still there, so the row count shows that
  // the second store replaced the first.
  EXPECT_EQ(brevo::testing_support::scalar(*c, "SELECT count(*) FROM ai_results"), 1);
}

TEST_F(ResultTest, DeletingTheTranscriptDeletesItsResultAndLaterStoresFindNothing) {
  save(make_record("t1", {"x"}));
  ASSERT_TRUE(store_ai_result(*pool_, official("t1", "doc")));
  ASSERT_TRUE(repo_->delete_transcription("t1"));
  auto c = sql();
  EXPECT_EQ(brevo::testing_support::scalar(*c, "SELECT count(*) FROM ai_results"), 0);
  EXPECT_EQ(store_ai_result(*pool_, official("t1", "doc")).error().code(), "416001");
}

TEST_F(ResultTest, AnOfficialResultSerialisesItsProviderFieldsAsNull) {
  save(make_record("t1", {"x"}));
  ASSERT_TRUE(store_ai_result(*pool_, official("t1", "# Doc")));
  AiContentState state;
  state.current_result = load_ai_result(*pool_, "t1").value();
  state.draft = "";
  state.thinking = "";
  // Comparing the whole dump fixes key order as well as values. Members the test leaves alone must
  // still be written: is_generating as false, progress and error as null.
  EXPECT_EQ(to_json(state).dump(),
            R"({"current_result":{"task_id":"t1","markdown":"# Doc","provider":"official","model":"deepseek-pro",)"
            R"("byok_provider_id":null,"byok_provider_name":null,"generated_at_ms":42},"is_generating":false,)"
            R"("draft":null,"thinking":null,"progress":null,"error":null})");
}

// The expected codes are literals, not sums based on the enum value, so reordering the kinds
// cannot shift a code unnoticed.
TEST(AiContentErrorTable, CodesDoNotFollowTheDeclarationOrder) {
  using enum AiContentError::Kind;
  EXPECT_EQ(AiContentError(Interrupted).code(), "416010");
  EXPECT_EQ(AiContentError(OutputTruncated).code(), "416017");
  EXPECT_EQ(AiContentError(OfficialConcurrencyLimit).code(), "416019");
  EXPECT_EQ(AiContentError(SaveFailed).message(), "AI 内容保存失败；重新生成可能再次产生费用");
  EXPECT_EQ(AiContentError(Interrupted).name(), "Interrupted");
}

}  // namespace
}  // namespace brevo::ai_content
