// A long transcript organised end to end the way the application does it: the provider and its
// key saved through the commands into a real Secret Service, the generation started through the
// command table, every round streamed by a scripted OpenAI-compatible server on 127.0.0.1, the
// document read back from the SQLite file.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "ai_content/ai_content_module.h"
#include "ai_content/ai_content_rows.h"
#include "ai_content/byok/byok_rows.h"
#include "ai_content/byok/byok_service.h"
#include "ai_content/byok_generator.h"
#include "ai_content/result_repository.h"
#include "app/dispatch/dispatcher.h"
#include "settings/settings_manager.h"
#include "tests/ai_content/byok/scripted_provider.h"
#include "tests/history/history_fixture.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/module_table.h"
#include "tests/support/shared_keyring.h"

namespace brevo::ai_content {
namespace {

using byok::testing::ScriptedProvider;
using byok::testing::sse;
using nlohmann::json;

constexpr std::size_t kLines = 15;  // of 1000 characters each: an outline, then 5 batches of 3 lines
// Each answer streams in two pieces.
struct Answer {
  std::string first;
  std::string rest;
  std::string whole() const { return first + rest; }
};
const Answer kOutline = {R"({"sections":)",
                         R"([{"title":"开场","start":1,"end":6},{"title":"讨论","start":7,"end":15}],)"
                         R"("speakers":[],"terms":[]})"};
// The section rounds' answers; the last two continue the section the third one began.
const std::vector<Answer> kSections = {{"## 开场\n\n", "寒暄与介绍。"},
                                       {"议程", "安排。"},
                                       {"## 讨论\n\n", "预算。"},
                                       {"人", "手。"},
                                       {"结论", "与后续。"}};

// The application without a shell, where every change event also records the state the front end
// would fetch at that moment (taken on the thread that emits, so it is exactly that moment's).
class ObservedApp : public testing_support::FakeAppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    auto emitted = FakeAppHandle::emit(event, payload);
    std::lock_guard guard(lock_);
    if (observe_) snapshots_.push_back(observe_());
    changed_.notify_all();
    return emitted;
  }

  void observe(std::function<json()> observe) {
    std::lock_guard guard(lock_);
    observe_ = std::move(observe);
  }
  std::vector<json> snapshots() {
    std::lock_guard guard(lock_);
    return snapshots_;
  }
  void forget_snapshots() {
    std::lock_guard guard(lock_);
    snapshots_.clear();
  }
  // Waits for an event after which nothing is generating; false after the deadline.
  bool wait_settled() {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(60),
                             [&] { return !snapshots_.empty() && !snapshots_.back()["is_generating"].get<bool>(); });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<json()> observe_;
  std::vector<json> snapshots_;
};

// A streamed round as the provider writes it: reasoning under the given field, the answer in its
// two pieces, a finish reason, the end marker. The bytes go out in 7-byte writes, so events and
// characters arrive split. A stalling round stops after the first piece and keeps the line open.
json streamed_round(const std::string& reasoning_field, const std::string& reasoning, const Answer& answer,
                    bool stall = false) {
  const std::string model = "model-a-0601";
  std::string text = sse({{"model", model}, {"choices", {{{"delta", {{reasoning_field, reasoning}}}}}}});
  text += sse({{"model", model}, {"choices", {{{"delta", {{"content", answer.first}}}}}}});
  if (!stall) {
    text += sse({{"model", model}, {"choices", {{{"delta", {{"content", answer.rest}}}, {"finish_reason", "stop"}}}}});
    text += "data: [DONE]\n\n";
  }
  std::vector<std::string> writes;
  for (std::size_t at = 0; at < text.size(); at += 7) writes.push_back(text.substr(at, 7));
  return byok::testing::stream_reply(writes, stall);
}

std::string reasoning_of(std::size_t k) { return "想第" + std::to_string(k) + "节"; }

json section_round(std::size_t k, bool stall = false) {
  return streamed_round(k % 2 ? "reasoning_content" : "reasoning", reasoning_of(k), kSections[k - 1], stall);
}

std::string joined_sections(std::size_t count) {
  std::string out;
  for (std::size_t k = 1; k <= count; ++k) out += (k > 1 ? "\n\n" : "") + kSections[k - 1].whole();
  return out;
}

class ByokOrganizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(brevo::testing::shared_keyring_running());
    ASSERT_TRUE(provider_.started());
    auto pool = db::init_database(dir_.path() / "data");
    ASSERT_TRUE(pool) << pool.error().message();
    pool_ = *pool;
    history_ = history::sqlite_history_repository_new(pool_);
    ASSERT_TRUE(history_->save_transcription(transcript()));
  }

  // The two services wired as the application wires them, with the given provider time limits.
  void boot(byok::ByokTimings timings = {}) {
    auto settings = settings::SettingsManager::open(dir_.path() / "data", false);
    ASSERT_TRUE(settings);
    auto byok_service = std::make_shared<byok::ByokService>(
        std::shared_ptr<settings::SettingsManager>(std::move(*settings)), byok::make_secret_service_store(), timings);
    app_->states().manage(byok_service);
    service_ = init_ai_content_module(app_, {history_, pool_, byok_generator_factory(byok_service), nullptr, ""});
    app_->states().manage(service_);
    app_->observe([service = service_] { return json::parse(to_json(service->get_state("t1").value()).dump()); });
    dispatcher_ = std::make_unique<Dispatcher>(
        testing_support::table_of(byok::register_byok_commands, register_ai_content_commands));
  }

  // Alternating speakers, so no two lines merge.
  static history::HistoryRecord transcript() {
    history::HistoryRecord record = history::testing::make_record("t1", {});
    for (std::size_t i = 0; i < kLines; ++i) {
      std::string text;
      for (int c = 0; c < 1000; ++c) text += "言";
      record.segments.push_back(
          history::transcript_segment_new(i * 1000, i * 1000 + 900, static_cast<std::uint8_t>(1 + i % 2), text));
    }
    return record;
  }

  // A command answered as the front end receives it.
  json call(const std::string& name, json args) {
    auto answer = std::make_shared<std::promise<CommandOutcome>>();
    auto future = answer->get_future();
    CommandCall c{name, std::move(args), app_,
                  CommandReply([answer](const CommandOutcome& o) { answer->set_value(o); })};
    EXPECT_TRUE(dispatcher_->invoke(std::move(c)));
    auto outcome = future.get();
    EXPECT_TRUE(outcome) << name << ": " << outcome.error().dump();
    return outcome ? json::parse(outcome->dump()) : json();
  }

  std::string save_provider(const std::string& key, std::optional<std::string> id = std::nullopt) {
    json input = {{"name", "Local"},
                  {"api_base_url", provider_.base_url()},
                  {"api_key", key},
                  {"models", {{{"id", "model-a"}, {"name", "Model A"}}}}};
    if (id) input["id"] = *id;
    json saved = call("save_byok_provider", {{"input", input}});
    EXPECT_TRUE(saved["has_api_key"].get<bool>());
    return saved["id"].get<std::string>();
  }

  json start(const std::string& provider_id) {
    return call("start_ai_generation", {{"taskId", "t1"},
                                        {"selection", {{"provider_id", provider_id}, {"model_id", "model-a"}}},
                                        {"speakerLabel", "说话人"}});
  }

  // The rounds' bodies the provider received, checking the address and key of each.
  std::vector<json> rounds(const std::vector<std::string>& keys) {
    json requests = provider_.requests();
    std::vector<json> bodies;
    EXPECT_EQ(requests.size(), keys.size());
    for (std::size_t i = 0; i < requests.size() && i < keys.size(); ++i) {
      EXPECT_EQ(requests[i]["path"], "/v1/chat/completions") << i;
      EXPECT_EQ(requests[i]["authorization"], "Bearer " + keys[i]) << i;
      bodies.push_back(json::parse(requests[i]["body"].get<std::string>()));
      EXPECT_EQ(bodies.back()["model"], "model-a") << i;
      EXPECT_EQ(bodies.back()["stream"], true) << i;
      EXPECT_EQ(bodies.back()["messages"][0]["role"], "system") << i;
    }
    return bodies;
  }

  testing_support::TempDir dir_;
  ScriptedProvider provider_;
  std::shared_ptr<db::Pool> pool_;
  std::shared_ptr<history::HistoryRepository> history_;
  std::shared_ptr<AiContentService> service_;
  std::unique_ptr<Dispatcher> dispatcher_;
  // Last, so its pool has ended before anything a run uses goes.
  testing_support::BasicFakeApp<ObservedApp> app_;
};

TEST_F(ByokOrganizeTest, OutlineThenSectionBatchesThroughTheRealProviderAndTheStoredDocument) {
  ASSERT_NO_FATAL_FAILURE(boot());
  const std::string provider_id = save_provider("sk-organize");
  std::vector<json> script = {streamed_round("reasoning_content", "通读全文", kOutline)};
  for (std::size_t k = 1; k <= 5; ++k) script.push_back(section_round(k));
  provider_.script(script);

  EXPECT_EQ(start(provider_id)["is_generating"], true);
  ASSERT_TRUE(app_->wait_settled());

  // What the provider was asked: the outline over every numbered line, then each batch of three
  // lines after the outline and the sections already written.
  auto bodies = rounds(std::vector<std::string>(6, "sk-organize"));
  ASSERT_EQ(bodies.size(), 6u);
  const json& outline_ask = bodies[0]["messages"];
  ASSERT_EQ(outline_ask.size(), 2u);
  const std::string outline_prompt = outline_ask[1]["content"];
  EXPECT_NE(outline_prompt.find("[S1] 说话人 1: 言言"), std::string::npos);
  EXPECT_NE(outline_prompt.find("[S15] 说话人 1: 言言"), std::string::npos);
  for (std::size_t k = 1; k <= 5; ++k) {
    const json& messages = bodies[k]["messages"];
    ASSERT_EQ(messages.size(), 2 * k + 2) << k;
    EXPECT_EQ(messages[1]["content"], outline_prompt) << k;
    EXPECT_EQ(messages[2], json({{"role", "assistant"}, {"content", kOutline.whole()}})) << k;
    for (std::size_t j = 1; j < k; ++j) EXPECT_EQ(messages[2 * j + 2]["content"], kSections[j - 1].whole()) << k;
    const std::string batch = messages.back()["content"];
    const std::size_t first = 3 * k - 2;
    const std::size_t last = 3 * k;
    EXPECT_NE(batch.find("（S" + std::to_string(first) + "\u2013S" + std::to_string(last) + "）"), std::string::npos)
        << k;
    EXPECT_NE(batch.find("[S" + std::to_string(first) + "] "), std::string::npos) << k;
    EXPECT_NE(batch.find("[S" + std::to_string(last) + "] "), std::string::npos) << k;
    EXPECT_EQ(batch.find("[S" + std::to_string(last + 1) + "] "), std::string::npos) << k;
    EXPECT_EQ(batch.find("[S" + std::to_string(first - 1) + "] "), std::string::npos) << k;
    EXPECT_NE(batch.find(k <= 2 ? "「开场」" : "「讨论」"), std::string::npos) << k;
  }

  // What the front end saw: the rounds in order; the outline's JSON never shown as draft, its
  // reasoning shown; each section's first piece shown after the sections before it.
  auto snapshots = app_->snapshots();
  for (const json& s : snapshots) EXPECT_EQ(s["error"], nullptr);
  std::vector<json> stages;
  for (const json& s : snapshots) {
    if (stages.empty() || stages.back() != s["progress"]) stages.push_back(s["progress"]);
  }
  std::vector<json> expected_stages = {nullptr, json{{"stage", "outlining"}}};
  for (std::size_t k = 1; k <= 5; ++k) expected_stages.push_back({{"stage", "section"}, {"index", k}, {"total", 5}});
  expected_stages.push_back(nullptr);
  EXPECT_EQ(stages, expected_stages);
  auto seen = [&](const json& progress, const json& draft, const json& thinking) {
    return std::ranges::any_of(snapshots, [&](const json& s) {
      return s["progress"] == progress && s["draft"] == draft && s["thinking"] == thinking;
    });
  };
  for (const json& s : snapshots) {
    if (s["progress"] == expected_stages[1]) {
      EXPECT_EQ(s["draft"], nullptr);
    }
  }
  EXPECT_TRUE(seen(expected_stages[1], nullptr, "通读全文"));
  for (std::size_t k = 1; k <= 5; ++k) {
    const std::string prefix = k > 1 ? joined_sections(k - 1) + "\n\n" : "";
    EXPECT_TRUE(seen(expected_stages[k + 1], prefix + kSections[k - 1].first, reasoning_of(k))) << k;
  }
  {
    std::lock_guard guard(app_->mutex_);
    for (const auto& [event, payload] : app_->events) {
      EXPECT_EQ(event, "ai-content://changed");
      EXPECT_EQ(payload, json({{"task_id", "t1"}}));
    }
  }

  // The document: stored in the database file and answered by the state command.
  auto stored = load_ai_result(*pool_, "t1");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->markdown, joined_sections(5));
  EXPECT_EQ((*stored)->model, "model-a-0601");
  EXPECT_EQ((*stored)->provider, ResultProvider::Byok);
  EXPECT_EQ((*stored)->byok_provider_id, provider_id);
  EXPECT_EQ((*stored)->byok_provider_name, "Local");
  json state = call("get_ai_content_state", {{"taskId", "t1"}});
  EXPECT_EQ(state["current_result"]["markdown"], joined_sections(5));
  EXPECT_EQ(state["is_generating"], false);
  EXPECT_EQ(state["error"], nullptr);
}

TEST_F(ByokOrganizeTest, ASectionRoundThatStallsEndsInATimeoutAndTheNextStartResumesThatRound) {
  byok::ByokTimings timings;
  timings.stream_idle = std::chrono::milliseconds(1500);
  ASSERT_NO_FATAL_FAILURE(boot(timings));
  const std::string provider_id = save_provider("sk-first");
  provider_.script({streamed_round("reasoning", "通读全文", kOutline), section_round(1), section_round(2),
                    section_round(3, /*stall=*/true)});
  start(provider_id);
  ASSERT_TRUE(app_->wait_settled());
  json failed = call("get_ai_content_state", {{"taskId", "t1"}});
  EXPECT_EQ(failed,
            json::parse(R"({"current_result":null,"is_generating":false,"draft":null,"thinking":null,)"
                        R"("progress":null,"error":{"code":"417010","message":"AI 服务请求超时，请稍后手动重试"}})"));
  auto stored = load_ai_result(*pool_, "t1");
  ASSERT_TRUE(stored);
  EXPECT_FALSE(*stored);

  // A new key between the runs is read by the next one and does not discard the kept rounds.
  save_provider("sk-second", provider_id);
  app_->forget_snapshots();
  provider_.script({section_round(3), section_round(4), section_round(5)});
  EXPECT_EQ(start(provider_id)["error"], nullptr);
  ASSERT_TRUE(app_->wait_settled());

  auto bodies = rounds({"sk-first", "sk-first", "sk-first", "sk-first", "sk-second", "sk-second", "sk-second"});
  ASSERT_EQ(bodies.size(), 7u);
  EXPECT_EQ(bodies[4]["messages"], bodies[3]["messages"]);  // section round 3 asked again as it was
  EXPECT_EQ(bodies[4]["messages"].size(), 8u);
  EXPECT_EQ(app_->snapshots().at(1)["progress"], json({{"stage", "section"}, {"index", 3}, {"total", 5}}));
  stored = load_ai_result(*pool_, "t1");
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->markdown, joined_sections(5));
}

}  // namespace
}  // namespace brevo::ai_content
