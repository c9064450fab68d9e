/*
 * Sends commands through the dispatcher, some against the full command table and some against
 * small tables built in a test, and checks which thread runs a body, in what order queued calls
 * run and what the caller gets back. A call carries a reply callback that fulfils a promise, so
 * the test thread waits on the matching future. Tests about queues park bodies on a shared gate,
 * look at the state while it is shut, then open it and collect the answers. Bodies reach the
 * thread pools through the runtime of the fake app passed with the call.
 */
#include "app/dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>

#include "base/core/command_rows.h"
#include "tests/support/fake_app_handle.h"

namespace brevo {
namespace {

using testing_support::FakeApp;

// Calls a command through the dispatcher and waits for its one answer.
struct Caller {
  // Declared before the dispatcher, so it is destroyed after it.
  FakeApp app;
  Dispatcher dispatcher{build_command_table()};

  // Empty means the dispatcher did not take the call; a value holds the command's own result,
  // which may still be an error. Tests must check the two levels separately.
  std::optional<CommandOutcome> call(const std::string& name, CommandPayload payload) {
    // Shared with the reply callback, so the promise lives as long as either needs it. It also
    // enforces a single answer: a second `set_value` would throw `std::future_error`.
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto future = promise->get_future();
    bool taken = dispatcher.invoke(CommandCall{
        name, std::move(payload), app, CommandReply([promise](const CommandOutcome& o) { promise->set_value(o); })});
    // A call that was not taken gets no answer, and since this frame still holds the promise,
    // `get()` would block for ever instead of reporting a broken promise.
    if (!taken) return std::nullopt;
    return future.get();
  }
};

TEST(Dispatcher, TableHoldsSeventyFiveCommandsNineInline) {
  auto table = build_command_table();
  EXPECT_EQ(table->size(), 75u);
  int inline_count = 0;
  // Each comparison adds 0 or 1. The names come from the table itself, so `find` is dereferenced
  // without a check.
  for (const auto& name : table->names()) inline_count += table->find(name)->mode == RunMode::Inline;
  EXPECT_EQ(inline_count, 9);
}

TEST(Dispatcher, EachRowRunsWhereItsModeSays) {
  FakeApp app;
  auto table = std::make_shared<CommandTable>();
  // The row's name is the number of its mode as text; `where` below builds the same name to reach
  // it.
  for (RunMode mode : {RunMode::Inline, RunMode::Task, RunMode::Blocking}) {
    table->add(std::to_string(static_cast<int>(mode)), mode, [](const CommandArgs& args) -> CommandOutcome {
      Runtime& runtime = args.app().runtime();
      // The body reports its own thread as a pair: on the async pool, on the blocking pool.
      return CommandOutcome(nlohmann::ordered_json{runtime.async_pool().get_executor().running_in_this_thread(),
                                                   runtime.blocking_pool().get_executor().running_in_this_thread()});
    });
  }
  Dispatcher dispatcher(table);
  auto where = [&](RunMode mode) {
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto future = promise->get_future();
    EXPECT_TRUE(
        dispatcher.invoke(CommandCall{std::to_string(static_cast<int>(mode)), nlohmann::json::object(), app,
                                      CommandReply([promise](const CommandOutcome& o) { promise->set_value(o); })}));
    return future.get().value();
  };
  // The inline body runs on neither pool. The two-element list becomes the JSON array
  // [false,false], so each expectation compares both flags at once.
  EXPECT_EQ(where(RunMode::Inline), nlohmann::ordered_json({false, false}));
  EXPECT_EQ(where(RunMode::Task), nlohmann::ordered_json({true, false}));
  EXPECT_EQ(where(RunMode::Blocking), nlohmann::ordered_json({false, true}));
}

// A lane's calls run one at a time in call order on the blocking pool, and those waiting for
// their turn hold no thread: with a two-thread blocking pool, one long call and five queued
// behind it still leave a plain blocking row free to answer.
TEST(Dispatcher, SerialRowsOfALaneQueueWithoutHoldingThreads) {
  FakeApp app;  // two blocking threads
  auto table = std::make_shared<CommandTable>();
  std::promise<void> release;
  // Shared so that the body can wait on it by reference; only the step with index 0 does, which
  // keeps the whole lane behind it.
  std::shared_future<void> gate = release.get_future().share();
  std::mutex mutex;
  std::vector<std::uint64_t> order;
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  table->add_serial("step", "lane", [&](const CommandArgs& args) -> CommandOutcome {
    BREVO_READ(index, args.arg<std::uint64_t>("i"));
    // Counts entries that find another step still inside: a second body entering early would see 2
    // and raise `overlap`, which must end at 0.
    if (++running > 1) ++overlap;
    if (index == 0) gate.wait();
    {
      std::lock_guard lock(mutex);
      order.push_back(index);
    }
    --running;
    return CommandOutcome(
        nlohmann::ordered_json(args.app().runtime().blocking_pool().get_executor().running_in_this_thread()));
  });
  table->add("quick", RunMode::Blocking, [](const CommandArgs&) { return reply_null(); });
  Dispatcher dispatcher(table);
  auto invoke = [&](const std::string& name, nlohmann::json payload) {
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto future = promise->get_future();
    EXPECT_TRUE(dispatcher.invoke(CommandCall{
        name, std::move(payload), app, CommandReply([promise](const CommandOutcome& o) { promise->set_value(o); })}));
    return future;
  };
  // Step 0 parks on the gate and occupies one of the two blocking threads; steps 1 to 5 wait
  // behind it in the lane.
  std::vector<std::future<CommandOutcome>> steps;
  for (std::uint64_t i = 0; i < 6; ++i) steps.push_back(invoke("step", {{"i", i}}));
  auto quick = invoke("quick", nlohmann::json::object());
  // Only the second blocking thread can answer this. If a waiting step held a thread, steps 0 and
  // 1 would fill the pool and the wait would run out.
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The last step must still be unanswered, which shows that the lane is really held and that
  // `quick` did not simply run after it.
  EXPECT_EQ(steps[5].wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  {
    // The lane's bodies write `order` from pool threads, so reading it while they are pending
    // needs the same lock.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(order.empty());
  }
  release.set_value();
  for (auto& step : steps) {
    ASSERT_EQ(step.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(step.get().value(), nlohmann::ordered_json(true));
  }
  // Read without the lock: every step has answered by now, and each one appends its index before
  // it returns.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(overlap.load(), 0);
  // `add` takes no lane name, so it refuses the serial mode by throwing; serial rows go in through
  // `add_serial`.
  EXPECT_THROW(table->add("unlaned", RunMode::Serial, [](const CommandArgs&) { return reply_null(); }),
               std::logic_error);
}

// A call queued behind others whose caller goes away meanwhile (its connection closed) is not
// run when its turn comes if it only reads; a change whose request arrived whole is made all the
// same, on every kind of queue.
TEST(Dispatcher, QueuedReadsWhoseCallerHasGoneAreSkippedChangesAreMade) {
  // Each mode gets its own app, table, gate and counters, so nothing is carried over from the
  // previous round.
  for (RunMode mode : {RunMode::Task, RunMode::Blocking, RunMode::Serial}) {
    FakeApp app;  // two blocking threads
    auto table = std::make_shared<CommandTable>();
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> reads{0};
    std::atomic<int> changes{0};
    // Serial rows (the model folder's changes) always change something.
    auto add = [&](const std::string& name, Effect effect, CommandBody body) {
      if (mode == RunMode::Serial) {
        table->add_serial(name, "lane", std::move(body));
      } else {
        table->add(name, mode, std::move(body), effect);
      }
    };
    auto hold = [&](const CommandArgs&) {
      gate.wait();
      return reply_null();
    };
    // Enough held calls to fill every thread either kind of row runs on.
    for (int i = 0; i < 4; ++i) add("hold" + std::to_string(i), Effect::Changes, hold);
    // `add_serial` is given no effect, so a read-only row can't be made for the serial round and
    // its expected number of reads is 0.
    if (mode != RunMode::Serial) {
      add("read", Effect::ReadsOnly, [&](const CommandArgs&) {
        ++reads;
        return reply_null();
      });
    }
    add("change", Effect::Changes, [&](const CommandArgs&) {
      ++changes;
      return reply_null();
    });
    Dispatcher dispatcher(table);
    // Stands for the closed connection. The predicates share ownership of it, as the replies that
    // hold them may outlast this scope.
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto invoke = [&](const std::string& name, CommandReply::Abandoned abandoned) {
      auto promise = std::make_shared<std::promise<CommandOutcome>>();
      auto future = promise->get_future();
      EXPECT_TRUE(dispatcher.invoke(CommandCall{
          name, nlohmann::json::object(), app,
          CommandReply([promise](const CommandOutcome& o) { promise->set_value(o); }, std::move(abandoned))}));
      return future;
    };
    std::vector<std::future<CommandOutcome>> held;
    // These pass an empty predicate, so they have no way to be reported as abandoned. In the
    // serial round the first one holds the lane and the other three queue behind it.
    for (int i = 0; i < 4; ++i) held.push_back(invoke("hold" + std::to_string(i), {}));
    auto is_gone = [gone] { return gone->load(); };
    std::vector<std::future<CommandOutcome>> answered;
    if (mode != RunMode::Serial) {
      // The future is dropped on purpose: this read is expected to be skipped, so the test does
      // not wait for an answer to it.
      invoke("read", is_gone);
      answered.push_back(invoke("read", [] { return false; }));
    }
    answered.push_back(invoke("change", is_gone));  // its answer is written for nobody
    answered.push_back(invoke("change", [] { return false; }));
    // Must come before the gate opens. At the time of the calls the flag was still false, so the
    // skip can only come from a check made when the turn arrives; opening the gate first could let
    // the read run.
    gone->store(true);
    release.set_value();
    for (auto& future : answered) ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    for (auto& future : held) future.wait();
    // One of the two reads ran, the one whose caller stayed; both changes ran, including the one
    // whose caller had gone.
    EXPECT_EQ(reads.load(), mode == RunMode::Serial ? 0 : 1) << static_cast<int>(mode);
    EXPECT_EQ(changes.load(), 2) << static_cast<int>(mode);
  }
}

// The page's reads say so in their rows; what changes the stored state does not.
TEST(Dispatcher, RowsSayWhetherTheyOnlyRead) {
  Dispatcher dispatcher(build_command_table());
  for (const char* name : {"list_history", "get_transcription_result", "get_ui_theme", "get_general_settings"}) {
    EXPECT_TRUE(dispatcher.reads_only(name)) << name;
  }
  // An unknown name also counts as not read-only, so it is never taken for a call that may be
  // skipped.
  for (const char* name : {"update_transcription_segment_texts", "rename_history_record", "set_ui_theme",
                           "delete_history_record", "import_media", "no_such_command"}) {
    EXPECT_FALSE(dispatcher.reads_only(name)) << name;
  }
}

// A different case, a trailing space or a name without a row is not taken at all. The check is on
// the optional being empty, not on an error outcome.
TEST(Dispatcher, NamesMatchExactly) {
  Caller caller;
  for (const char* name : {"List_history", "list_history ", "pick_media", "take_opened_files_result", "share_files"}) {
    EXPECT_FALSE(caller.call(name, nlohmann::json::object())) << name;
  }
}

TEST(Dispatcher, DispatchFailuresAreBareStrings) {
  Caller caller;
  struct Case {
    std::string name;
    nlohmann::json payload;
    std::string text;
  };
  // The text names the first argument that fails: with `taskId` and `selection` both good, the
  // third case on `start_ai_generation` moves on to `speakerLabel`.
  const std::vector<Case> cases = {
      {"set_ui_theme", nlohmann::json::object(),
       "invalid args `uiTheme` for command `set_ui_theme`: command set_ui_theme missing required key uiTheme"},
      {"track_event",
       {{"name", "x"}},
       "invalid args `props` for command `track_event`: command track_event missing required key props"},
      {"edit_live_recording_segment",
       {{"startMs", 5}},
       "invalid args `text` for command `edit_live_recording_segment`: command edit_live_recording_segment missing "
       "required key text"},
      // A named record refuses null like any typed argument; only "any JSON value" takes it.
      {"start_ai_generation",
       {{"taskId", "t"}, {"selection", nullptr}},
       "invalid args `selection` for command `start_ai_generation`: invalid type: null, expected struct "
       "ModelSelection"},
      {"start_ai_generation",
       {{"taskId", "t"}, {"selection", {{"provider_id", "p"}, {"model_id", "m"}}}},
       "invalid args `speakerLabel` for command `start_ai_generation`: command start_ai_generation missing required "
       "key speakerLabel"},
      {"get_live_recording", nlohmann::json::object(),
       "state not managed for field `state` on command `get_live_recording`. You must call `.manage()` before using "
       "this command"},
  };
  for (const auto& c : cases) {
    auto outcome = caller.call(c.name, c.payload);
    ASSERT_TRUE(outcome) << c.name;
    ASSERT_FALSE(outcome->has_value()) << c.name;
    // The error is a plain JSON string, unlike the object with `code` and `message` that a
    // command's own coded error gives.
    EXPECT_EQ(outcome->error(), nlohmann::ordered_json(c.text)) << c.name;
  }
}

TEST(Dispatcher, InlineBodiesAnswerTheirValues) {
  Caller caller;
  // An explicit null is accepted for `props`, while leaving the key out is an error.
  auto tracked = caller.call("track_event", nlohmann::json{{"name", "x"}, {"props", nullptr}});
  ASSERT_TRUE(tracked && tracked->has_value());
  EXPECT_TRUE(tracked->value().is_null());
  auto permission = caller.call("open_permission_settings", nlohmann::json{{"permission", "microphone"}});
  ASSERT_TRUE(permission && !permission->has_value());
  // Compared as dumped text, so the order of the keys counts too: `code` before `message`.
  EXPECT_EQ(permission->error().dump(), R"({"code":"415005","message":"当前设备暂不支持录音"})");
  auto bad = caller.call("open_permission_settings", nlohmann::json{{"permission", "camera"}});
  ASSERT_TRUE(bad && !bad->has_value());
  EXPECT_TRUE(bad->error().get<std::string>().starts_with("invalid args `permission`"));
  // A bytes payload has no keys to look up, so reading `path` fails with a text that says so.
  auto bytes = caller.call("export_logs", RawBytes{"x"});
  ASSERT_TRUE(bytes && !bytes->has_value());
  EXPECT_EQ(bytes->error(),
            nlohmann::ordered_json("invalid args `path` for command `export_logs`: command export_logs "
                                   "expected a value for key path but the IPC call used a bytes payload"));
}

}  // namespace
}  // namespace brevo
