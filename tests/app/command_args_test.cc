/*
 * Checks how a command reads its arguments and managed states from a call, and that its reply goes
 * out once. A call carries a name, a payload and the app handle; the reader looks members up in
 * the payload and states in the handle. Failures come back as text naming both the argument and
 * the command, and the tests compare that wording exactly where it is fixed.
 */
#include "base/core/command_args.h"

#include <gtest/gtest.h>

#include "tests/support/fake_app_handle.h"

namespace brevo {
namespace {

// The default of 7 lets a test see that the typed lookup returns the managed object itself.
struct DemoState {
  static constexpr std::string_view kStateName = "DemoState";
  int value = 7;
};

// The reply discards its outcome, because the argument tests look at what the reader returns and
// not at what is sent back.
CommandCall make_call(std::string name, CommandPayload payload, std::shared_ptr<AppHandle> app) {
  return CommandCall{std::move(name), std::move(payload), std::move(app), CommandReply([](const CommandOutcome&) {})};
}

TEST(CommandArgs, ReadsTypedMembersAndReportsTheFixedTexts) {
  auto app = std::make_shared<testing_support::FakeAppHandle>();
  auto call =
      make_call("edit_live_recording_segment", nlohmann::json{{"startMs", -1}, {"text", "x"}, {"flag", 1.5}}, app);
  CommandArgs args(call);
  EXPECT_EQ(args.arg<std::string>("text").value(), "x");
  auto negative = args.arg<std::uint64_t>("startMs");
  ASSERT_FALSE(negative);
  // The prefix alone is compared, leaving the reason after the colon free to change.
  EXPECT_TRUE(negative.error().starts_with("invalid args `startMs` for command `edit_live_recording_segment`: "));
  EXPECT_EQ(args.arg<std::string>("missing").error(),
            "invalid args `missing` for command `edit_live_recording_segment`: command "
            "edit_live_recording_segment missing required key missing");
  // The member is present but 1.5 is no boolean, so it is refused and not converted to true.
  EXPECT_FALSE(args.arg<bool>("flag"));
}

TEST(CommandArgs, TableOfUnsignedIntegers) {
  auto app = std::make_shared<testing_support::FakeAppHandle>();
  struct Case {
    nlohmann::json value;
    bool ok;
  };
  // 18446744073709551615 is 2^64 - 1, the largest value that fits. Nothing is bent into shape: -1
  // does not wrap, 1.5 is not cut to 1, and the string "12" is not parsed.
  for (const Case& c : {Case{0, true}, Case{18446744073709551615ull, true}, Case{-1, false}, Case{1.5, false},
                        Case{"12", false}, Case{nullptr, false}}) {
    auto call = make_call("c", nlohmann::json{{"n", c.value}}, app);
    EXPECT_EQ(CommandArgs(call).arg<std::uint64_t>("n").has_value(), c.ok) << c.value.dump();
  }
}

TEST(CommandArgs, BytesPayloadArrayPayloadAndNullMember) {
  auto app = std::make_shared<testing_support::FakeAppHandle>();
  auto bytes = make_call("export_logs", RawBytes{"abc"}, app);
  EXPECT_EQ(CommandArgs(bytes).arg<std::string>("path").error(),
            "invalid args `path` for command `export_logs`: command export_logs expected a value for key path "
            "but the IPC call used a bytes payload");
  auto array = make_call("set_ui_theme", nlohmann::json::array({"dark"}), app);
  // An array payload gets the same text as an object without the key; a bytes payload has a
  // message of its own.
  EXPECT_EQ(CommandArgs(array).arg<std::string>("uiTheme").error(),
            "invalid args `uiTheme` for command `set_ui_theme`: command set_ui_theme missing required key uiTheme");
  auto null_member = make_call("track_event", nlohmann::json{{"props", nullptr}}, app);
  // A member holding null counts as present: it can be read as JSON, and fails for a string
  // because of its type.
  EXPECT_TRUE(CommandArgs(null_member).arg<nlohmann::json>("props").has_value());
  EXPECT_FALSE(CommandArgs(null_member).arg<std::string>("props").has_value());
}

TEST(CommandArgs, StatesAreFoundByTypeOrNamedAsNotManaged) {
  auto app = std::make_shared<testing_support::FakeAppHandle>();
  auto call = make_call("demo", nlohmann::json::object(), app);
  CommandArgs args(call);
  EXPECT_EQ(
      args.state<DemoState>("state").error(),
      "state not managed for field `state` on command `demo`. You must call `.manage()` before using this command");
  // The state is added after the reader was built and is still found through it, so the lookup
  // happens at the time of asking.
  app->states().manage(std::make_shared<DemoState>());
  EXPECT_EQ(args.state<DemoState>("state").value()->value, 7);
  EXPECT_TRUE(args.require_state("DemoState", "state").has_value());
  EXPECT_FALSE(args.require_state("OtherState", "state").has_value());
}

TEST(CommandReply, AnswersExactlyOnce) {
  int answers = 0;
  CommandReply reply([&](const CommandOutcome&) { ++answers; });
  reply.respond(nullptr);
  reply.reject("late");
  // The reject comes after an answer was given and must be swallowed, or the callback would count
  // 2.
  EXPECT_EQ(answers, 1);
}

}  // namespace
}  // namespace brevo
