/*
 * Runs the generation service from start to final state on the fixture's real database, while
 * every model round is answered from a shared script instead of a provider. A test saves a
 * transcript, queues rounds, starts a run, and then either waits for it to settle or stops it
 * inside a held round to look at the state in between. The script also records the requests it was
 * asked, and their message counts show whether a run resumed a kept plan or began again with the
 * outline. Runs execute on the runtime's threads, so the fixture's counters are atomic or locked.
 * The last test checks the event throttle alone, on time points made by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>

#include "ai_content/generation_service.h"
#include "ai_content/result_repository.h"
#include "base/core/runtime.h"
#include "tests/ai_content/scripted_generator.h"
#include "tests/history/history_fixture.h"

namespace brevo::ai_content {
namespace {

using testing::reply;
using testing::Script;
using testing::ScriptedGenerator;
using testing::ScriptedRound;
using Stage = OrganizeProgress::Stage;

// A transcript whose lines alternate between two speakers, each line `weight` Chinese characters.
history::HistoryRecord transcript(const std::string& task_id, std::size_t lines, std::size_t weight) {
  // Alternating speakers keep the segments apart: neighbours of one speaker are merged into one
  // source line while that line is light. With speakers 1, 2, 1, ... 15 segments stay 15 source
  // lines, so the line numbers in an outline match.
  history::HistoryRecord record = history::testing::make_record(task_id, {});
  for (std::size_t i = 0; i < lines; ++i) {
    std::string text;
    for (std::size_t c = 0; c < weight; ++c) text += "字";
    auto segment = history::transcript_segment_new(i * 1000, i * 1000 + 900, static_cast<std::uint8_t>(1 + i % 2),
                                                   std::move(text));
    record.segments.push_back(std::move(segment));
  }
  return record;
}

// One section over all lines, so batches are cut by weight alone. The code fence around the JSON
// means the outline must be found inside other text.
std::string outline_of(std::size_t lines) {
  return "```json\n{\"sections\":[{\"title\":\"全部\",\"start\":1,\"end\":" + std::to_string(lines) + "}]}\n```";
}

class GenerationTest : public history::testing::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    service_ = make_service();
  }

  // The runtime is declared first and so destroyed last, after the service, the lock and the maps
  // that its tasks reach through the callbacks. Draining here lets those tasks end while the
  // members still exist.
  void TearDown() override { runtime_.drain(); }

  // Can be called again to imitate a restart: the new service shares the repository and pool but
  // nothing the old one held in memory. No official client is set, which one of the failure cases
  // relies on. The callbacks capture the fixture, so it must outlive every run.
  std::shared_ptr<AiContentService> make_service() {
    AiContentDeps deps;
    deps.history = repo_;
    deps.pool = pool_;
    // Counts the call before checking the provider, so a refused selection counts too. The
    // description is read at each call, which lets a test change the provider's identity between
    // two starts.
    deps.byok_factory = [this](const ByokModel& model) -> std::expected<std::unique_ptr<ContentGenerator>, RoundError> {
      ++generators_made_;
      if (model.provider_id == "missing") {
        return std::unexpected(round_error(AiContentError(AiContentError::Kind::InvalidSelection)));
      }
      return std::make_unique<ScriptedGenerator>(script_, description_);
    };
    // Called for each state change of a transcript; the count lets a test check the exact number
    // of events, and the wake-up ends the wait in settled early.
    deps.notify = [this](const std::string& task_id) {
      std::lock_guard guard(events_lock_);
      ++events_[task_id];
      events_changed_.notify_all();
    };
    deps.spawn = [this](std::function<void()> task) { runtime_.spawn(std::move(task)); };
    return AiContentService::create(std::move(deps));
  }

  // A refused start is recorded as a failure and gives an empty state, so this helper is only for
  // starts that must be accepted. Tests of refusals call the service directly.
  AiContentState start(const std::string& task_id, GenerationSelection selection = {"prov", "model-a"}) {
    auto started = service_->start_generation(task_id, selection, "说话人");
    EXPECT_TRUE(started) << (started ? "" : started.error().code());
    return started ? *started : AiContentState{};
  }

  // The state once no generation of the transcript runs (a deadline, never a fixed wait).
  AiContentState settled(const std::string& task_id) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The state is read before the lock is taken, so an event arriving in between is not seen by
    // the wait; the 100 ms limit makes the loop look again. A state that cannot be read counts as
    // not settled, so for a deleted transcript this would run to the deadline.
    while (std::chrono::steady_clock::now() < deadline) {
      auto state = service_->get_state(task_id);
      if (state && !state->is_generating) return *state;
      std::unique_lock guard(events_lock_);
      events_changed_.wait_for(guard, std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "generation of " << task_id << " did not end";
    return {};
  }

  // Comparing the whole JSON text also pins the order of the fields and that absent ones are
  // written as null. If there is no state, value() throws and the test fails.
  std::string json_of(const std::string& task_id) { return to_json(service_->get_state(task_id).value()).dump(); }

  Runtime runtime_{2, 0};
  Script script_;
  std::string description_ = "{\"url\":\"http://127.0.0.1/v1\"}";
  std::atomic<int> generators_made_ = 0;
  std::mutex events_lock_;
  std::condition_variable events_changed_;
  // Notifications per transcript, guarded by events_lock_.
  std::map<std::string, int> events_;
  std::shared_ptr<AiContentService> service_;
};

TEST_F(GenerationTest, MultiRoundOrganizeStreamsOutlineThenBatchesAndKeepsTheResultAcrossARestart) {
  save(transcript("t1", 15, 1000));  // 15 heavy lines: an outline and 5 section batches of 3 lines
  // The trailing true holds the round after its pieces have been passed on and before its answer
  // is returned, so the state can be examined while it stands still.
  script_.add({{{StreamPiece::Kind::Thinking, "reading"}, {StreamPiece::Kind::Delta, "{\"sections\""}},
               ChatCompletionOutput{outline_of(15), "m", "prov", "Prov"},
               true});
  // Each round names a different model, so the result shows which round's model was kept. The two
  // pieces join to the same text as the full reply.
  for (int k = 1; k <= 5; ++k) {
    ScriptedRound round =
        reply("## 第" + std::to_string(k) + "节", "m" + std::to_string(k),
              {{StreamPiece::Kind::Delta, "## 第"}, {StreamPiece::Kind::Delta, std::to_string(k) + "节"}});
    // Holding the third round gives a moment with two finished sections and one still streaming.
    round.hold = k == 3;
    script_.add(std::move(round));
  }

  auto first = start("t1");
  EXPECT_EQ(
      to_json(first).dump(),
      R"({"current_result":null,"is_generating":true,"draft":null,"thinking":null,"progress":null,"error":null})");

  // During the outline round the JSON reply stays out of the draft while the reasoning shows.
  ASSERT_TRUE(script_.wait_holding());
  EXPECT_EQ(json_of("t1"), R"({"current_result":null,"is_generating":true,"draft":null,"thinking":"reading",)"
                           R"("progress":{"stage":"outlining"},"error":null})");
  script_.release();

  // Section round 3 of 5 shows the two finished sections, then its own streamed text.
  ASSERT_TRUE(script_.wait_holding());
  auto during = service_->get_state("t1").value();
  EXPECT_EQ(during.draft, "## 第1节\n\n## 第2节\n\n## 第3节");
  EXPECT_EQ(to_json(*during.progress).dump(), R"({"stage":"section","index":3,"total":5})");
  script_.release();

  auto done = settled("t1");
  ASSERT_TRUE(done.current_result);
  EXPECT_FALSE(done.error);
  // Sections are joined by one blank line, and the model recorded is that of the last round.
  EXPECT_EQ(done.current_result->markdown, "## 第1节\n\n## 第2节\n\n## 第3节\n\n## 第4节\n\n## 第5节");
  EXPECT_EQ(done.current_result->model, "m5");
  EXPECT_EQ(done.current_result->provider, ResultProvider::Byok);
  EXPECT_EQ(done.current_result->byok_provider_name, "Prov");

  auto asked = script_.asked();
  ASSERT_EQ(asked.size(), 6u);
  EXPECT_EQ(asked[0].messages.size(), 1u);
  EXPECT_EQ(asked[0].effort, RoundEffort::Low);
  // Section round k sends the opening prompt, the outline reply, then a prompt and reply for each
  // earlier section and its own prompt: 3 messages for k = 1, 11 for k = 5.
  for (std::size_t k = 1; k <= 5; ++k) {
    EXPECT_EQ(asked[k].messages.size(), 2 * k + 1) << k;
    EXPECT_EQ(asked[k].effort, RoundEffort::None);
  }

  // A new service on the same database file (a restart) reads the stored result back.
  runtime_.drain();
  service_ = make_service();
  auto after = service_->get_state("t1").value();
  EXPECT_EQ(after.current_result, done.current_result);
  EXPECT_FALSE(after.is_generating);
}

// After a failed round the plan keeps its outline and finished sections, so the next start with
// the same selection asks only for what is still lacking.
TEST_F(GenerationTest, AFailedSectionRoundIsResumedNotRepeatedFromTheStart) {
  save(transcript("t1", 15, 1000));
  script_.add(reply(outline_of(15)));
  script_.add(reply("one"));
  script_.add(reply("two"));
  // The third section round fails after streaming some text. The draft is null afterwards, so the
  // partial text is not kept.
  script_.add({{{StreamPiece::Kind::Delta, "partial"}},
               std::unexpected(round_error(AiContentError(AiContentError::Kind::OfficialBusy)))});
  start("t1");
  auto failed = settled("t1");
  EXPECT_EQ(to_json(failed).dump(),
            R"({"current_result":null,"is_generating":false,"draft":null,"thinking":null,"progress":null,)"
            R"("error":{"code":"416013","message":"官方 AI 服务繁忙，请稍后重试"}})");

  script_.add(reply("three"));
  script_.add(reply("four"));
  script_.add(reply("five"));
  auto again = start("t1");
  EXPECT_FALSE(again.error);  // the old failure is not shown once a new run starts
  auto done = settled("t1");
  ASSERT_TRUE(done.current_result);
  EXPECT_EQ(done.current_result->markdown, "one\n\ntwo\n\nthree\n\nfour\n\nfive");
  auto asked = script_.asked();
  // Four requests in the first run (outline, two sections, the failure) and three in the second.
  // Index 4 is the first of the second run, and 2 * 3 + 1 = 7 messages mark it as section round 3.
  ASSERT_EQ(asked.size(), 7u);
  EXPECT_EQ(asked[4].messages.size(), 7u);  // section round 3 again, no new outline
}

TEST_F(GenerationTest, AChangedIdentityStartsANewPlan) {
  save(transcript("t1", 15, 1000));
  // The outline must succeed first, so that there is a plan the second start could have resumed.
  script_.add(reply(outline_of(15)));
  script_.add({{}, std::unexpected(round_error(AiContentError(AiContentError::Kind::OfficialBusy)))});
  start("t1");
  settled("t1");

  description_ = "{\"url\":\"http://127.0.0.1/other\"}";  // the provider's endpoint changed
  // This round fails only to end the second run after one request. A resumed plan would have sent
  // 3 messages here instead of 1.
  script_.add({{}, std::unexpected(round_error(AiContentError(AiContentError::Kind::OfficialBusy)))});
  start("t1");
  settled("t1");
  auto asked = script_.asked();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].messages.size(), 1u);  // the outline round again
}

// Two light lines fit in one round, so the finished document exists before the store is tried.
TEST_F(GenerationTest, AStoreFailureKeepsTheDocumentForTheNextStart) {
  save(transcript("t1", 2, 10));
  script_.add(reply("doc"));
  {
    // The braces let go of the connection before the run writes to the database. The trigger makes
    // each insert of a result abort.
    auto c = sql();
    brevo::testing_support::exec_ok(
        *c, "CREATE TRIGGER refuse BEFORE INSERT ON ai_results BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  start("t1");
  EXPECT_EQ(settled("t1").error->code, "416009");
  {
    auto c = sql();
    brevo::testing_support::exec_ok(*c, "DROP TRIGGER refuse");
  }
  start("t1");
  EXPECT_EQ(settled("t1").current_result->markdown, "doc");
  EXPECT_EQ(script_.asked().size(), 1u);  // the kept document is stored without another round
}

TEST_F(GenerationTest, ModelOutputIsKeptAsPlainTextByteForByte) {
  save(transcript("t1", 2, 10));
  // Mixes markup, SQL, path, shell and template syntax, so escaping, stripping or expanding the
  // text anywhere on its way to the database and back would show as a difference.
  const std::string hostile =
      "<script>alert(1)</script>\n[x](javascript:alert(1)) ![](http://beacon/p.gif)\n"
      "'); DROP TABLE ai_results; --\n../../etc/passwd $(rm -rf ~) {{text}}";
  script_.add(reply(hostile));
  start("t1");
  EXPECT_EQ(settled("t1").current_result->markdown, hostile);
  auto c = sql();
  EXPECT_EQ(brevo::testing_support::scalar(*c, "SELECT count(*) FROM ai_results"), 1);
}

TEST_F(GenerationTest, DeletingTheTranscriptDuringARunEndsItAsNotFoundAndStoresNothing) {
  save(transcript("t1", 2, 10));
  // The hold fixes the order: the transcript is deleted after the round has begun and before its
  // document exists.
  ScriptedRound held = reply("doc");
  held.hold = true;
  script_.add(std::move(held));
  start("t1");
  ASSERT_TRUE(script_.wait_holding());
  ASSERT_TRUE(repo_->delete_transcription("t1"));
  script_.release();
  // settled cannot be used here, since the state of a deleted transcript is an error and never
  // reads as finished.
  runtime_.drain();  // the run and its supervisor have ended
  {
    std::lock_guard guard(events_lock_);
    EXPECT_EQ(events_["t1"], 3);  // start, round start, outcome
  }
  EXPECT_EQ(service_->get_state("t1").error().code(), "416001");
  auto c = sql();
  EXPECT_EQ(brevo::testing_support::scalar(*c, "SELECT count(*) FROM ai_results"), 0);
}

TEST_F(GenerationTest, StartAnswersAndRefusesWithoutTouchingTheMap) {
  save(transcript("t1", 2, 10));
  // These are refused by the start call itself: a model that the first provider does not accept,
  // an empty model, an empty provider and an unknown transcript.
  struct Case {
    std::string task_id;
    GenerationSelection selection;
    std::string code;
  } cases[] = {
      {"t1", {"velmorante", "user-model"}, "416005"},
      {"t1", {"prov", ""}, "416005"},
      {"t1", {"", "m"}, "416005"},
      {"nope", {"prov", "m"}, "416001"},
  };
  for (const auto& c : cases) {
    auto started = service_->start_generation(c.task_id, c.selection, "S");
    ASSERT_FALSE(started) << c.selection.model_id;
    EXPECT_EQ(started.error().code(), c.code);
  }
  // A refusal leaves no error in the transcript's state, and the factory was not called for any of
  // the cases.
  EXPECT_EQ(
      json_of("t1"),
      R"({"current_result":null,"is_generating":false,"draft":null,"thinking":null,"progress":null,"error":null})");
  EXPECT_EQ(generators_made_, 0);
}

// Here the start is accepted and the failure appears later in the state, unlike a refusal that the
// caller gets at once.
TEST_F(GenerationTest, RunFailuresBeforeAnyRoundAreRecorded) {
  save(transcript("t1", 2, 10));
  history::HistoryRecord blank = history::testing::make_record("blank", {" ", "\t"});
  save(blank);
  struct Case {
    std::string task_id;
    GenerationSelection selection;
    std::string code;
  } cases[] = {
      {"t1", {"velmorante", "deepseek-flash"}, "416006"},  // no official client
      {"t1", {"missing", "m"}, "416005"},                  // the factory's own error passes through
      {"blank", {"prov", "m"}, "416003"},
  };
  for (const auto& c : cases) {
    start(c.task_id, c.selection);
    auto state = settled(c.task_id);
    ASSERT_TRUE(state.error) << c.code;
    EXPECT_EQ(state.error->code, c.code);
  }
  EXPECT_TRUE(script_.asked().empty());
}

TEST_F(GenerationTest, ASecondStartWhileRunningStartsNothing) {
  save(transcript("t1", 2, 10));
  ScriptedRound held = reply("doc");
  held.hold = true;
  script_.add(std::move(held));
  start("t1");
  ASSERT_TRUE(script_.wait_holding());
  // The second start succeeds and reports the running generation, even though it names another
  // selection. One generator made and the first run's document show that this selection was
  // ignored.
  auto second = start("t1", {"other", "x"});
  EXPECT_TRUE(second.is_generating);
  script_.release();
  EXPECT_EQ(settled("t1").current_result->markdown, "doc");
  EXPECT_EQ(generators_made_, 1);
}

TEST_F(GenerationTest, ARunThatThrowsEndsInterruptedAndTheNextStartBeginsAfresh) {
  save(transcript("t1", 15, 1000));
  script_.add(reply(outline_of(15)));
  ScriptedRound faulty;
  // The generator throws instead of returning an error. A returned error keeps the plan for
  // resuming; a thrown one discards it, although the outline had already been accepted.
  faulty.throw_instead = true;
  script_.add(std::move(faulty));
  start("t1");
  EXPECT_EQ(settled("t1").error->code, "416010");

  script_.add({{}, std::unexpected(round_error(AiContentError(AiContentError::Kind::OfficialBusy)))});
  start("t1");
  settled("t1");
  auto asked = script_.asked();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].messages.size(), 1u);  // no plan survived: outline again
}

TEST(ChangeThrottle, EmitsAtTheFirstPiecesAndThenAtMostEveryInterval) {
  using std::chrono::milliseconds;
  // All times are offsets from a fixed point, so the result does not depend on how fast the test
  // runs.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  ChangeThrottle throttle;
  struct Step {
    milliseconds at;
    bool first_delta;
    bool emits;
  } steps[] = {
      {milliseconds(100), false, true},   // the round's first piece (reasoning)
      {milliseconds(150), true, true},    // its first reply piece
      {milliseconds(250), false, false},  // 100 ms after the last event
      {milliseconds(450), false, true},   // 300 ms after it
  };
  // The steps share one throttle, and only an emitted event moves its reference time. The first
  // reply piece passes just 50 ms after the event at 100; the refused piece at 250 does not
  // restart the interval, so 450 is measured from 150.
  for (const auto& step : steps) EXPECT_EQ(throttle.should_emit(step.first_delta, t0 + step.at), step.emits);
  // The next piece comes only 10 ms after the last event and still passes, because a reset makes
  // it the first piece of a new round.
  throttle.reset();
  EXPECT_TRUE(throttle.should_emit(false, t0 + milliseconds(460)));
}

}  // namespace
}  // namespace brevo::ai_content
