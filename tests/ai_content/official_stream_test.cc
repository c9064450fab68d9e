/*
 * Exercises the official client over HTTP against a local scripted server, and the event-stream
 * reader on its own with raw bytes. A client test scripts the answers for the organize path first,
 * then calls the client, which sends the stored token, passes pieces to a sink as they arrive and
 * returns either the whole reply or an error whose code is compared. The fixture signs in before
 * each test, and a test about a lost sign-in changes the token store itself. The reader tests
 * cover what the client depends on: events split at any byte, and caps on one line and on one
 * event.
 */
#include <gtest/gtest.h>

#include "ai_content/official_stream.h"
#include "ai_content/sse_reader.h"
#include "tests/ai_content/official_server.h"
#include "tests/support/peak_rss.h"

namespace brevo::ai_content {
namespace {

using testing::sse;
using testing_support::AccountServer;

constexpr std::string_view kOrganizePath = "/v1/ai/organize/stream";

// The default type carries a charset parameter, so the ordinary cases also show that parameters
// are accepted.
nlohmann::json streamed(std::vector<std::string> chunks, std::string type = "text/event-stream; charset=utf-8") {
  return {{"status", 200}, {"content_type", type}, {"chunks", chunks}};
}

// The defaults make a valid closing event for the record that call asks about; failure cases
// change one field at a time.
std::string done(const std::string& record_id = "task-1", const std::string& model = "deepseek-flash") {
  return sse("done", nlohmann::json{{"recordId", record_id}, {"model", model}}.dump());
}

std::string delta(const std::string& text) { return sse("delta", nlohmann::json{{"text", text}}.dump()); }
std::string thinking(const std::string& text) { return sse("thinking", nlohmann::json{{"text", text}}.dump()); }

class OfficialStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(account.server.started());
    account.sign_in();
  }

  // Builds a new client for each call and overwrites the caller's total limit with 20 seconds, so
  // a test can set the other limits but not this one.
  std::expected<ChatCompletionOutput, RoundError> call(OfficialStreamLimits limits = {}) {
    limits.total = std::chrono::milliseconds(20'000);
    auto client = build_official_client(account.server.origin(), account.state, limits);
    // A test may call more than once; clearing keeps only the pieces of the latest call.
    pieces.clear();
    return client->stream("task-1", OfficialModel::Pro, RoundEffort::None,
                          {{ChatRole::User, "原文"}, {ChatRole::Assistant, "回答"}},
                          [this](const StreamPiece& piece) { pieces.push_back(piece); });
  }

  testing::SignedIn account;
  std::vector<StreamPiece> pieces;
};

TEST_F(OfficialStream, PassesPiecesOnAsTheyArriveAndAnswersTheWholeReply) {
  // The comment and the ping must give no piece, and the last text must still arrive although it
  // shares a chunk with the closing event. That leaves three pieces: one of reasoning and two of
  // text.
  account.server.script(
      std::string(kOrganizePath),
      {streamed({": comment\n\n", thinking("想"), sse("ping", "{}"), delta("# 标"), delta("题\n") + done()})});
  auto output = call();
  ASSERT_TRUE(output) << output.error()->code();
  // Only reply text is joined, with its final line feed kept; the reasoning stays out.
  EXPECT_EQ(output->content, "# 标题\n");
  // The request asks for the pro model, but the model reported is the one named in the closing
  // event.
  EXPECT_EQ(output->model, "deepseek-flash");
  EXPECT_FALSE(output->provider_id);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].kind, StreamPiece::Kind::Thinking);
  EXPECT_EQ(pieces[2].text, "题\n");

  auto sent = account.server.requests_of(std::string(kOrganizePath));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["authorization"], "Bearer " + account.token);
  EXPECT_EQ(sent[0]["content_type"], "application/json");
  // The JSON library sorts object keys, so the body can be compared as text.
  EXPECT_EQ(sent[0]["body"], R"({"messages":[{"content":"原文","role":"user"},{"content":"回答","role":"assistant"}],)"
                             R"("model":"deepseek-pro","reasoningEffort":"none","recordId":"task-1"})");
}

TEST_F(OfficialStream, FailuresMapToTheirCodes) {
  std::string envelope_ok = R"({"code":"0","data":null})";
  // An error event or refusal with a known service code gets its own code. A stream that breaks
  // the protocol gives 416007: wrong record, no reply text, unusable model name or malformed
  // piece. An answer that is cut off, is not an event stream or has no readable error gives
  // 416014. Text already received does not turn a failure into a partial success.
  struct Case {
    std::string what;
    nlohmann::json answer;
    std::string code;
  } cases[] = {
      {"credits refused", streamed({delta("x"), sse("error", R"({"code":"200802","message":"no"})")}), "416012"},
      {"busy", streamed({sse("error", R"({"code":"200805","message":"busy"})")}), "416013"},
      {"error not JSON", streamed({sse("error", "oops")}), "416014"},
      {"other record", streamed({delta("x"), done("task-2")}), "416007"},
      {"only reasoning", streamed({thinking("t"), done()}), "416007"},
      {"model too long", streamed({delta("x"), done("task-1", std::string(129, 'm'))}), "416007"},
      {"blank model", streamed({delta("x"), done("task-1", " ")}), "416007"},
      {"bad delta", streamed({sse("delta", R"({"text":1})")}), "416007"},
      {"closed before done", streamed({delta("x")}), "416014"},
      {"type in capitals",
       {{"status", 200}, {"content_type", "TEXT/EVENT-STREAM"}, {"body", {{"code", "0"}}}},
       "416014"},
      {"concurrency", AccountServer::refusal("200811", 429), "416019"},
      {"generic refusal", AccountServer::refusal("100000", 200), "401002"},
      {"status without envelope", {{"status", 502}, {"text", "bad gateway"}}, "416014"},
  };
  for (const auto& c : cases) {
    account.server.script(std::string(kOrganizePath), {c.answer});
    auto output = call();
    ASSERT_FALSE(output) << c.what;
    EXPECT_EQ(output.error()->code(), c.code) << c.what;
  }
  EXPECT_TRUE(account.token_stored());  // none of these touches the sign-in
}

// Unlike the failures above, a refused token is removed from the store, and the caller gets the
// same code as someone who never signed in.
TEST_F(OfficialStream, ARefusedTokenIsDroppedAndAsksForALogin) {
  account.server.script(std::string(kOrganizePath), {{{"status", 401}, {"body", {{"code", "110003"}}}}});
  auto output = call();
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error()->code(), "402001");
  EXPECT_FALSE(account.token_stored());
}

TEST_F(OfficialStream, WithoutASignInNothingIsSent) {
  // Undoes the sign-in from SetUp. The empty request list shows that the client stops before it
  // contacts the server.
  ASSERT_TRUE(account.state->repository.remove());
  auto output = call();
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error()->code(), "402001");
  EXPECT_TRUE(account.server.requests_of(std::string(kOrganizePath)).empty());
}

TEST_F(OfficialStream, AStalledStreamEndsAtTheIdleLimitInsteadOfWaiting) {
  auto held = streamed({delta("partial")});
  held["hold"] = 60;  // far beyond the limit below and the test's own time-out
  account.server.script(std::string(kOrganizePath), {held});
  OfficialStreamLimits limits;
  // Far below the 20 second total set in call, so the idle limit is reached first.
  limits.idle = std::chrono::milliseconds(300);
  auto output = call(limits);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error()->code(), "416014");
  ASSERT_EQ(pieces.size(), 1u);  // what came before the stall reached the sink
}

TEST(SseReader, ALineAndAnEventMayFillTheirCapsButNotExceedThem) {
  // "data: " is six bytes; an event's data is its lines' values joined by line feeds.
  const std::string full_line = "data: " + std::string(kMaxSseLine - 6, 'a');
  // Three lines under the line cap whose joined data is exactly the event cap.
  const std::string third = "data: " + std::string(700'000, 'b') + "\n";
  // Each of the two earlier lines takes 700,000 bytes plus the line feed that joins it to the
  // next, so this value fills exactly what is left of the event cap. The "data: " prefixes count
  // towards a line but not towards an event.
  const std::string rest = "data: " + std::string(kMaxSseEvent - 2 * 700'001, 'b');
  struct Case {
    const char* what;
    std::string stream;
    std::optional<std::size_t> data_size;  // none: refused
  };
  // The cap on a line leaves out its line feed. The third stream never ends its line, so it must
  // be refused from the bytes alone, without waiting for a line end.
  const Case cases[] = {
      {"a line at its cap", full_line + "\n\n", kMaxSseLine - 6},
      {"a line one byte over", full_line + "a\n\n", std::nullopt},
      {"a line over its cap that never ends", full_line + std::string(4096, 'a'), std::nullopt},
      {"an event at its cap", third + third + rest + "\n\n", kMaxSseEvent},
      {"an event one byte over", third + third + rest + "b\n\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SseReader reader;
    std::vector<SseEvent> events;
    bool refused = false;
    // Feeds 16 KiB blocks, as a network read would, so the caps must hold across calls. Feeding
    // stops at the first refusal.
    for (std::size_t at = 0; at < c.stream.size() && !refused; at += 16384) {
      auto more = reader.feed(std::string_view(c.stream).substr(at, 16384));
      refused = !more;
      if (more) events.insert(events.end(), more->begin(), more->end());
    }
    if (c.data_size) {
      ASSERT_FALSE(refused) << c.what;
      ASSERT_EQ(events.size(), 1u) << c.what;
      EXPECT_EQ(events[0].data.size(), *c.data_size) << c.what;
    } else {
      EXPECT_TRUE(refused) << c.what;
    }
  }
}

TEST_F(OfficialStream, OversizedAnswersAreRefusedInBoundedMemory) {
  // Each answer would grow without end if read as it comes; each is refused with its code
  // while the process holds no more than the caps.
  using testing_support::kOneGiB;
  // At 614,400 letters each line is within the line cap, so only the total of the four joined
  // lines can cause the refusal.
  const std::string long_line = "data: " + std::string(600 << 10, 'a') + "\n";
  struct Case {
    const char* name;
    nlohmann::json answer;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"one 1 GiB data line",
       {{"status", 200}, {"content_type", "text/event-stream"}, {"prefix", "event: delta\ndata: "}, {"flood", kOneGiB}},
       "416007"},
      {"one event of lines over its cap",
       streamed({"event: thinking\n", long_line, long_line, long_line, long_line, "\n", done()}), "416007"},
      {"a 1 GiB error answer", {{"status", 500}, {"flood", kOneGiB}}, "416014"},
  };
  for (const Case& c : cases) {
    account.server.script(std::string(kOrganizePath), {c.answer});
    // A default expected holds a value, so the assertion below fails unless the call really stored
    // an error.
    std::expected<ChatCompletionOutput, RoundError> output;
    auto growth = testing_support::peak_rss_growth([&] { output = call(); });
    ASSERT_FALSE(output) << c.name;
    EXPECT_EQ(output.error()->code(), c.code) << c.name;
    // If memory cannot be measured the test fails, rather than passing without having checked the
    // bound.
    ASSERT_TRUE(growth) << "peak resident memory cannot be measured here";
    EXPECT_LT(*growth, testing_support::kCappedReadRssBound) << c.name;
  }
}

TEST_F(OfficialStream, TheReplyMayFillItsLimitButNotExceedIt) {
  OfficialStreamLimits limits;
  limits.reply_limit = 8;
  // The two answers are used in order, one per call. The first reply is 4 + 4 = 8 and just fits;
  // the second is 4 + 5 = 9 and is refused.
  account.server.script(std::string(kOrganizePath), {streamed({delta("1234"), delta("5678"), done()}),
                                                     streamed({delta("1234"), delta("56789"), done()})});
  EXPECT_TRUE(call(limits));
  auto over = call(limits);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error()->code(), "416007");
}

TEST(SseReader, EventsSplitAnywhereComeOutWhole) {
  // Mixes all three line endings, a comment with its own blank line, and fields with and without a
  // space after the colon. The comment must not produce an event, and the final lone carriage
  // return must end the last event without waiting for more input.
  const std::string stream = "event: delta\r\ndata: a\r\ndata: b\r\n\r\n:c\n\nevent:done\rdata:{}\r\r";
  // Tries every cut, including an empty first or second part. A cut between a carriage return and
  // its line feed must not count as an extra blank line, which would end the event early.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SseReader reader;
    auto events = reader.feed(stream.substr(0, cut)).value();
    auto rest = reader.feed(stream.substr(cut)).value();
    events.insert(events.end(), rest.begin(), rest.end());
    ASSERT_EQ(events.size(), 2u) << cut;
    EXPECT_EQ(events[0].name, "delta");
    EXPECT_EQ(events[0].data, "a\nb");
    EXPECT_EQ(events[1].name, "done");
    EXPECT_EQ(events[1].data, "{}");
  }
}

// Leading blanks and parameters are allowed, but the name must match exactly: a longer name with
// the same beginning is refused. This rule is why the answer with its type in capitals fails
// above.
TEST(EventStreamType, OnlyTheExactLowerCaseTypeWithOptionalParameters) {
  EXPECT_TRUE(is_event_stream("text/event-stream"));
  EXPECT_TRUE(is_event_stream("  text/event-stream; charset=utf-8"));
  EXPECT_FALSE(is_event_stream("Text/Event-Stream"));
  EXPECT_FALSE(is_event_stream("text/event-streams"));
  EXPECT_FALSE(is_event_stream("application/json"));
}

}  // namespace
}  // namespace brevo::ai_content
