/*
 * Runs the analytics runtime against a local account server and inspects the batches that arrive.
 * Tracked events wait in a queue until fifty are present, an app_open event arrives or shutdown
 * flushes the rest. The tests cover each of these triggers, a failing server, switching off and
 * on, and stalled requests. The module tests repeat the path through an app handle, where init,
 * tracking and shutdown share one managed state.
 */
#include "analytics/analytics_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "analytics/analytics_module.h"
#include "tests/auth/account_server.h"
#include "tests/support/fake_app_handle.h"

namespace brevo::analytics {
namespace {

using testing_support::AccountServer;
constexpr const char* kPath = "/v1/analytics/events";

// The server is a fixture member and each runtime is a local of a test body, so the runtime is
// destroyed before the server it posts to.
class AnalyticsRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.started()); }

  std::unique_ptr<AnalyticsRuntime> start(bool enabled = true) {
    AnalyticsRuntimeConfig config;
    // The trailing slash is deliberate input: the module tests pass the origin without one, and
    // both forms must reach the same path.
    config.base_url = server.origin() + "/";
    config.context = AnalyticsContext{"install-1", "0.4.4"};
    config.enabled = enabled;
    config.flush_interval = std::chrono::hours(1);  // only counts and the exit flush here
    return std::make_unique<AnalyticsRuntime>(config);
  }

  // The batches posted so far, each as its parsed body.
  std::vector<nlohmann::json> batches() {
    std::vector<nlohmann::json> found;
    for (const auto& request : server.requests_of(kPath))
      found.push_back(nlohmann::json::parse(request["body"].get<std::string>()));
    return found;
  }
  // Counts requests that have reached the server, not answered ones. The stall tests depend on
  // this, as they go on while the answer is still pending.
  bool wait_for_batches(std::size_t count) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server.requests_of(kPath).size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
  // The time limit turns a stuck worker into a failed check instead of a wait without end.
  static bool finished(std::future<void>& done) {
    return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }
  // The index serves as the file count, which gives the events different buckets: 0 is "gt10", 1
  // is "1", 2 to 10 are "2to10" and from 11 on "gt10" again. The first events of a batch can so be
  // told apart by order.
  static void send(AnalyticsRuntime& runtime, int count, int first = 0) {
    for (int i = first; i < first + count; ++i) runtime.track(MediaImport{static_cast<std::uint64_t>(i)});
  }
  static std::vector<std::string> buckets(const nlohmann::json& batch) {
    std::vector<std::string> found;
    for (const auto& event : batch["events"]) found.push_back(event["props"]["file_count_bucket"]);
    return found;
  }

  AccountServer server;
};

TEST_F(AnalyticsRuntimeTest, TheFiftiethEventSendsOneBatchOfFifty) {
  auto runtime = start();
  send(*runtime, 50);
  ASSERT_TRUE(wait_for_batches(1));
  auto done = runtime->shutdown();
  ASSERT_TRUE(finished(done));
  auto sent = batches();
  // Reading after shutdown has finished makes the count final; before that a second batch could
  // still be on its way.
  ASSERT_EQ(sent.size(), 1u);  // the first 49 sent nothing, the exit had nothing left
  EXPECT_EQ(sent[0]["events"].size(), 50u);
  std::string head = server.requests_of(kPath)[0]["body"];
  EXPECT_TRUE(head.starts_with(
      R"({"installId":"install-1","channel":"website","platform":"windows","appVersion":"0.4.4","events":[{"name":"media_import","occurredAt":")"))
      << head;
  // Null here means the server saw no authorization value, so batches are posted without an
  // account.
  EXPECT_EQ(server.requests_of(kPath)[0]["authorization"], nullptr);
}

TEST_F(AnalyticsRuntimeTest, AppOpenSendsWhatWasQueuedBeforeIt) {
  auto runtime = start();
  send(*runtime, 3);
  runtime->track(AppOpen{false});
  // Four events are far below fifty and the interval is an hour, so the app_open event must have
  // caused this batch.
  ASSERT_TRUE(wait_for_batches(1));
  auto sent = batches();
  ASSERT_EQ(sent[0]["events"].size(), 4u);
  EXPECT_EQ(sent[0]["events"][3]["name"], "app_open");
  EXPECT_EQ(sent[0]["events"][3]["props"], nlohmann::json({{"logged_in", false}}));
}

TEST_F(AnalyticsRuntimeTest, TheExitFlushPostsTheRemainderOnce) {
  auto runtime = start();
  send(*runtime, 20);
  auto done = runtime->shutdown();
  ASSERT_TRUE(finished(done));
  auto again = runtime->shutdown();
  // A zero timeout checks that a repeated shutdown is ready at once and does not start another
  // flush.
  EXPECT_EQ(again.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  send(*runtime, 5);  // refused after the exit
  auto sent = batches();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["events"].size(), 20u);
}

TEST_F(AnalyticsRuntimeTest, AFailedBatchGoesBackToTheFrontInOrder) {
  server.set_default(kPath, {{"status", 500}, {"text", "down"}});
  auto runtime = start();
  send(*runtime, 50);
  ASSERT_TRUE(wait_for_batches(1));
  // The numbering continues at 50, so these three queue up behind the failed batch. At exit the
  // fifty older events are tried again first, and after that second failure the three are not
  // posted.
  send(*runtime, 3, 50);
  auto done = runtime->shutdown();
  ASSERT_TRUE(finished(done));
  auto sent = batches();
  ASSERT_EQ(sent.size(), 2u);  // the exit retried once and gave up
  EXPECT_EQ(sent[1]["events"].size(), 50u);
  // Equal buckets show that the order survived the return to the queue, and the equal time below
  // shows that an event keeps the stamp of its first attempt.
  EXPECT_EQ(buckets(sent[0]), buckets(sent[1]));
  EXPECT_EQ(sent[0]["events"][0]["occurredAt"], sent[1]["events"][0]["occurredAt"]);
}

TEST_F(AnalyticsRuntimeTest, SwitchingOffRefusesAtTheDoorAndDropsTheQueue) {
  auto runtime = start();
  send(*runtime, 10);
  runtime->apply_enabled(false);
  send(*runtime, 5);
  // Of the 17 events tracked, the ten queued earlier are dropped and the five sent while off are
  // refused. Switching on again brings none of them back, which leaves the two recording_start
  // events.
  runtime->apply_enabled(true);
  runtime->track(RecordingStart{});
  runtime->track(RecordingStart{});
  auto done = runtime->shutdown();
  ASSERT_TRUE(finished(done));
  auto sent = batches();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0]["events"].size(), 2u);
  EXPECT_EQ(sent[0]["events"][0]["name"], "recording_start");
}

TEST_F(AnalyticsRuntimeTest, OffFromTheStartNothingIsSent) {
  auto runtime = start(false);
  // Sixty events and an app_open would set off both immediate triggers if the queue accepted them.
  send(*runtime, 60);
  runtime->track(AppOpen{true});
  auto done = runtime->shutdown();
  ASSERT_TRUE(finished(done));
  EXPECT_TRUE(batches().empty());
}

TEST_F(AnalyticsRuntimeTest, SwitchingOffAbandonsTheRequestInFlight) {
  server.set_default(kPath, {{"stall", 30}, {"body", {{"code", "0"}}}});
  auto runtime = start();
  send(*runtime, 50);
  ASSERT_TRUE(wait_for_batches(1));
  runtime->apply_enabled(false);
  // The worker is free again long before the stalled answer could arrive.
  auto done = runtime->shutdown();
  EXPECT_TRUE(finished(done));
}

TEST_F(AnalyticsRuntimeTest, LettingGoDuringAStalledExitFlushDoesNotWaitForTheNetwork) {
  server.set_default(kPath, {{"stall", 30}, {"body", {{"code", "0"}}}});
  auto runtime = start();
  send(*runtime, 3);
  auto done = runtime->shutdown();
  ASSERT_TRUE(wait_for_batches(1));
  // Destroying the runtime on another thread lets the test put a time limit on it. The future is
  // declared after the runtime and its destructor waits for the task, so the captured reference
  // stays valid.
  auto released = std::async(std::launch::async, [&] { runtime.reset(); });
  EXPECT_EQ(released.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(finished(done));  // the reply is given when the worker ends
}

TEST(AnalyticsModule, StartsOnceAndTracksThroughTheIntake) {
  AccountServer server;
  ASSERT_TRUE(server.started());
  auto app = std::make_shared<testing_support::FakeAppHandle>();
  AnalyticsRuntimeConfig config;
  config.base_url = server.origin();
  init_analytics(*app, config);
  auto first = app->states().get<AnalyticsModuleState>();
  init_analytics(*app, config);
  // The same state object must come back, since a second init that replaced it would lose the
  // running queue.
  EXPECT_EQ(app->states().get<AnalyticsModuleState>(), first);
  track_analytics_event(*app, AppOpen{true});
  auto done = shutdown_analytics(*app);
  EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(server.requests_of(kPath).size(), 1u);
  app->join_pool();
}

TEST(AnalyticsModule, ModelDownloadReportsBecomeTheirEvents) {
  AccountServer server;
  ASSERT_TRUE(server.started());
  auto app = std::make_shared<testing_support::FakeAppHandle>();
  AnalyticsRuntimeConfig config;
  config.base_url = server.origin();
  init_analytics(*app, config);
  auto track = download_event_tracker(app);
  track("model_download_start", nlohmann::json::object());
  track("model_download_done", nlohmann::json::object());
  track("model_download_fail", {{"error_code", "411003"}});
  // The code as a number yields no event, and neither does the unknown name below, so five calls
  // leave three names in the batch.
  track("model_download_fail", {{"error_code", 411003}});
  track("something_else", nlohmann::json::object());
  auto done = shutdown_analytics(*app);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto batch = nlohmann::json::parse(server.requests_of(kPath).at(0)["body"].get<std::string>());
  std::vector<std::string> names;
  for (const auto& event : batch["events"]) names.push_back(event["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"model_download_start", "model_download_done", "model_download_fail"}));
  EXPECT_EQ(batch["events"][2]["props"]["error_code"], "411003");
  app->join_pool();
}

TEST(AnalyticsModule, ShutdownWithoutARuntimeIsReadyAtOnce) {
  testing_support::FakeAppHandle app;
  // With no init there is no worker to complete the future, so it must come back already completed
  // or a caller waiting at exit would hang.
  EXPECT_EQ(shutdown_analytics(app).wait_for(std::chrono::seconds(0)), std::future_status::ready);
  app.join_pool();
}

}  // namespace
}  // namespace brevo::analytics
