/*
 * Runs the streaming chat client against a scripted local server and checks what it delivers,
 * returns and sends. A typical test queues its replies, makes one call per reply through the
 * fixture, then compares the output or error kind, the pieces passed to the callback and the
 * recorded requests. The cases go from normal streams and plain JSON answers to error statuses,
 * oversized bodies, stalls, a closed port and a refused address. The last two build their own
 * target and use no scripted reply.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ai_content/byok/chat_client.h"
#include "tests/ai_content/byok/scripted_provider.h"
#include "tests/support/peak_rss.h"

namespace brevo::byok {
namespace {

using enum ByokError::Kind;
using testing::ScriptedProvider;
using testing::sse;
using testing::stream_reply;

class ChatClient : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running when the server could not start.
  void SetUp() override { ASSERT_TRUE(provider_.started()); }

  // The slash at the end of the address and the blanks around the key matter: the first test
  // checks how each shows up in the request.
  ChatTarget target() const {
    ChatTarget t;
    t.provider.id = "p1";
    t.provider.name = "Local";
    t.provider.api_base_url = provider_.base_url() + "/";
    t.model_id = "model-x";
    t.api_key = " sk-secret ";
    return t;
  }

  // pieces may be null when a test doesn't look at the callback; a given vector is appended to, so
  // two calls can share one list.
  std::expected<ChatCompletionOutput, ByokError> call(std::vector<StreamDelta>* pieces = nullptr,
                                                      ExchangeLimits limits = {}) {
    return stream_chat_completion(
        "system text", {{ChatRole::User, "hello"}}, target(),
        [&](const StreamDelta& d) {
          if (pieces) pieces->push_back(d);
        },
        limits);
  }

  ScriptedProvider provider_;
};

TEST_F(ChatClient, StreamsPiecesAsTheyArriveAndPostsTheKeyAndBody) {
  // Chunks cut inside a UTF-8 character and between CR and LF.
  const std::string event = sse({{"model", "served"}, {"choices", {{{"delta", {{"content", "你好"}}}}}}});
  provider_.script({stream_reply({sse({{"choices", {{{"delta", {{"reasoning", "hmm"}}}}}}}), event.substr(0, 40),
                                  event.substr(40), "data: [DONE]\r", "\n\r\n"})});
  std::vector<StreamDelta> pieces;
  auto output = call(&pieces);
  ASSERT_TRUE(output) << output.error().name();
  EXPECT_EQ(output->content, "你好");
  EXPECT_EQ(output->model, "served");
  EXPECT_EQ(pieces,
            (std::vector<StreamDelta>{{StreamDelta::Kind::Thinking, "hmm"}, {StreamDelta::Kind::Delta, "你好"}}));

  auto requests = provider_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["path"], "/v1/chat/completions");  // the stored trailing "/" is not doubled
  // The key is sent untrimmed: its leading blank follows the one after Bearer, hence two spaces
  // here and one at the end.
  EXPECT_EQ(requests[0]["authorization"], "Bearer  sk-secret ");
  auto body = nlohmann::json::parse(requests[0]["body"].get<std::string>());
  EXPECT_EQ(body["model"], "model-x");
  EXPECT_EQ(body["stream"], true);
  EXPECT_EQ(body["messages"][0]["role"], "system");
}

TEST_F(ChatClient, PlainJsonAnswerWhenTheReplyIsNotAnEventStream) {
  const std::string answer = R"({"choices":[{"message":{"content":"whole"},"finish_reason":"stop"}]})";
  provider_.script(
      {{{"path", "/chat/completions"}, {"headers", {{"Content-Type", "application/json"}}}, {"chunks", {answer}}},
       // The media type is matched with its case: this one is read as plain JSON.
       {{"path", "/chat/completions"}, {"headers", {{"Content-Type", "Text/Event-Stream"}}}, {"chunks", {answer}}}});
  std::vector<StreamDelta> pieces;
  // Each call takes the next scripted reply, so the second line is the one that checks the oddly
  // cased media type.
  EXPECT_EQ(call(&pieces)->content, "whole");
  EXPECT_EQ(call(&pieces)->content, "whole");
  EXPECT_TRUE(pieces.empty());
}

TEST_F(ChatClient, StatusFamilies) {
  struct Case {
    int status;
    ByokError error;
  };
  // Besides the three statuses with a kind of their own (401, 403, 429), 402, 408 and the 5xx ones
  // give Network, and the remaining 3xx and 4xx ones give Protocol.
  const std::vector<Case> cases = {{400, Protocol}, {401, Authentication}, {403, Permission}, {404, Protocol},
                                   {405, Protocol}, {422, Protocol},       {429, RateLimit},  {301, Protocol},
                                   {307, Protocol}, {402, Network},        {408, Network},    {500, Network},
                                   {503, Network}};
  std::vector<nlohmann::json> replies;
  for (const Case& c : cases) {
    // Each reply carries a Location, so following one of the redirects would add a request to the
    // 13 expected at the end.
    replies.push_back({{"path", "/chat/completions"},
                       {"status", c.status},
                       {"headers", {{"Location", provider_.origin() + "/elsewhere"}}},
                       {"chunks", {"{\"error\":\"nope\"}"}}});
  }
  provider_.script(replies);
  for (const Case& c : cases) {
    auto output = call();
    ASSERT_FALSE(output) << c.status;
    EXPECT_EQ(output.error(), c.error) << c.status << " gave " << output.error().name();
  }
  // No redirect was followed.
  EXPECT_EQ(provider_.requests().size(), cases.size());
}

TEST_F(ChatClient, OversizedRepliesEndAsNetworkFailuresInBoundedMemory) {
  // Each reply would grow without end if read as it comes; each ends as Network while the
  // process holds no more than the caps.
  using testing_support::kOneGiB;
  const nlohmann::json event_stream = {{"Content-Type", "text/event-stream"}};
  const std::string long_line = "data: " + std::string(600 << 10, 'a') + "\n";
  // One piece carries 64 KiB of content, so kMaxStreamedAnswer >> 16 counts the pieces that fit
  // and one more goes over: a cap of 1 MiB would give 16 + 1 = 17 pieces.
  const std::string answer_piece = sse({{"choices", {{{"delta", {{"content", std::string(64 << 10, 'a')}}}}}}});
  struct Case {
    const char* name;
    nlohmann::json reply;
  };
  const std::vector<Case> cases = {
      {"one 1 GiB data line",
       {{"path", "/chat/completions"}, {"headers", event_stream}, {"chunks", {"data: "}}, {"flood", kOneGiB}}},
      {"one event of lines over its cap",
       {{"path", "/chat/completions"}, {"headers", event_stream}, {"repeat", {long_line, 8}}}},
      {"a streamed answer over its cap",
       {{"path", "/chat/completions"},
        {"headers", event_stream},
        {"repeat", {answer_piece, (kMaxStreamedAnswer >> 16) + 1}}}},
      {"a 1 GiB plain answer",
       {{"path", "/chat/completions"},
        {"headers", {{"Content-Type", "application/json"}}},
        {"chunks", {R"({"choices":[{"message":{"content":")"}},
        {"flood", kOneGiB}}},
  };
  for (const Case& c : cases) {
    provider_.script({c.reply});
    std::expected<ChatCompletionOutput, ByokError> output;
    // The call runs inside the measurement, so growth covers the reading of the reply; it is empty
    // where the peak can't be measured.
    auto growth = testing_support::peak_rss_growth([&] { output = call(); });
    ASSERT_FALSE(output) << c.name;
    EXPECT_EQ(output.error(), Network) << c.name << " gave " << output.error().name();
    ASSERT_TRUE(growth) << "peak resident memory cannot be measured here";
    EXPECT_LT(*growth, testing_support::kCappedReadRssBound) << c.name;
  }
}

TEST_F(ChatClient, StalledStreamEndsAtTheIdleLimitAsATimeOut) {
  provider_.script({stream_reply({sse({{"choices", {{{"delta", {{"content", "begun"}}}}}}})}, /*stall=*/true)});
  ExchangeLimits limits;
  // This limit is what ends the call; without a finish reason the text received so far is not an
  // answer.
  limits.idle = std::chrono::milliseconds(200);
  std::vector<StreamDelta> pieces;
  auto output = call(&pieces, limits);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), Timeout);
  EXPECT_EQ(pieces.size(), 1u);  // what arrived before the stall stays delivered
}

// The same stall as above, but the finish reason has arrived, so the idle limit ends a complete
// answer and no Timeout is reported.
TEST_F(ChatClient, StalledStreamAfterTheFinishReasonIsAnAnswer) {
  provider_.script({stream_reply({sse({{"choices", {{{"delta", {{"content", "done"}}}, {"finish_reason", "stop"}}}}})},
                                 /*stall=*/true)});
  ExchangeLimits limits;
  limits.idle = std::chrono::milliseconds(200);
  auto output = call(nullptr, limits);
  ASSERT_TRUE(output) << output.error().name();
  EXPECT_EQ(output->content, "done");
}

TEST_F(ChatClient, NothingListeningIsANetworkFailure) {
  // A port that was just free: bind, read the number, close.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays zero from the initializer, so bind picks a free port and getsockname reads back
  // which one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  ChatTarget t = target();
  t.provider.api_base_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  auto output = stream_chat_completion("s", {}, t, nullptr, {});
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error(), Network);
}

TEST_F(ChatClient, StoredBaseUrlThatNoLongerPassesIsRefusedBeforeAnyRequest) {
  ChatTarget t = target();
  t.provider.api_base_url = "http://example.com/v1";  // plain http off this machine
  // InvalidConfig, not Network, shows that the address check rejected the target rather than a
  // failed connection.
  EXPECT_EQ(stream_chat_completion("s", {}, t, nullptr, {}).error(), InvalidConfig);
  EXPECT_TRUE(provider_.requests().empty());
}

}  // namespace
}  // namespace brevo::byok
