/*
 * Checks the parsing of a chat event stream without a network, at two levels: the chat stream that
 * turns bytes into pieces and a final answer, and the event reader that splits bytes into events
 * under size caps. A helper feeds chosen pieces, returns at once on an error, and otherwise
 * finishes the stream after the end marker or the last piece, so one stream can be replayed with
 * different cuts. The tables pair each stream with the result or error it must give.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_content/byok/chat_stream.h"

namespace brevo::byok {
namespace {

using enum ByokError::Kind;
using Kind = StreamDelta::Kind;

struct Followed {
  std::vector<StreamDelta> pieces;
  // Starts as an error only because it needs some value; follow() overwrites it on each way out.
  std::expected<ChatCompletionOutput, ByokError> outcome = std::unexpected(Network);
};

// Feeds the stream in the given pieces, as the network might deliver them.
Followed follow(const std::vector<std::string_view>& pieces) {
  Followed run;
  ChatStream stream([&](const StreamDelta& d) { run.pieces.push_back(d); }, "asked-model", "p1", "Provider");
  for (std::string_view piece : pieces) {
    auto progress = stream.feed(piece);
    if (!progress) {
      run.outcome = std::unexpected(progress.error());
      return run;
    }
    // Done ends the feeding, so later pieces are never passed on. When the bytes after "[DONE]"
    // share its piece, the stream itself has to ignore them.
    if (*progress == ChatStream::Progress::Done) break;
  }
  run.outcome = stream.finish();
  return run;
}

// A stream with every awkward form at once: a byte-order mark, a keep-alive comment, all three
// line endings, an event whose data spans two lines, other fields, multi-byte characters, an
// event without choices, both reasoning members, a refusal, and bytes after "[DONE]".
const std::string kAwkwardStream =
    "\xEF\xBB\xBF"
    ": keep-alive\r\n\r\n"
    "event: message\r\nid: 1\r\n"
    "data: {\"model\":\" reported \",\"choices\":[{\"delta\":{\"reasoning_content\":\"想一想 🤔\"}}]}\r\n\r\n"
    "data: {\"choices\":[{\"delta\":{\"reasoning\":\"more\"}}]}\n\n"
    "data: {\"choices\":[{\"delta\":\n"
    "data: {\"content\":\"你好，\"}}]}\r\r"
    "data: {\"usage\":{\"total_tokens\":3}}\n\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"\",\"reasoning_content\":\"\"}}]}\n\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"world\",\"reasoning_content\":\"dropped\"}}]}\n\n"
    "data:{\"choices\":[{\"delta\":{\"refusal\":\"!\"},\"finish_reason\":\"stop\"}]}\n\n"
    "data: [DONE]\n\n"
    "data: {\"error\":{\"message\":\"after the end\"}}\n\n";

TEST(ChatStream, SameAnswerAndPiecesWhereverTheBytesAreSplit) {
  Followed whole = follow({kAwkwardStream});
  ASSERT_TRUE(whole.outcome) << whole.outcome.error().name();
  EXPECT_EQ(whole.outcome->content, "你好，world!");
  // The reported name keeps its blanks and isn't reset by later events that name no model.
  EXPECT_EQ(whole.outcome->model, " reported ");
  EXPECT_EQ(whole.outcome->provider_id, "p1");
  // Empty strings and the event without choices give no piece; "world" hides the reasoning beside
  // it, and the refusal "!" counts as content.
  const std::vector<StreamDelta> expected = {{Kind::Thinking, "想一想 🤔"},
                                             {Kind::Thinking, "more"},
                                             {Kind::Delta, "你好，"},
                                             {Kind::Delta, "world"},
                                             {Kind::Delta, "!"}};
  EXPECT_EQ(whole.pieces, expected);

  const std::string_view all = kAwkwardStream;
  // Starts at 1 and stops short of the end, so neither part is empty; cuts also fall inside the
  // byte-order mark, the characters and the line endings.
  for (std::size_t cut = 1; cut < all.size(); ++cut) {
    Followed split = follow({all.substr(0, cut), all.substr(cut)});
    ASSERT_TRUE(split.outcome) << "cut at " << cut;
    EXPECT_EQ(*split.outcome, *whole.outcome) << "cut at " << cut;
    EXPECT_EQ(split.pieces, expected) << "cut at " << cut;
  }
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < all.size(); ++i) bytes.push_back(all.substr(i, 1));
  Followed byte_by_byte = follow(bytes);
  ASSERT_TRUE(byte_by_byte.outcome);
  EXPECT_EQ(*byte_by_byte.outcome, *whole.outcome);
  EXPECT_EQ(byte_by_byte.pieces, expected);
}

TEST(ChatStream, EndingsAndFailures) {
  const std::string text = "data: {\"choices\":[{\"delta\":{\"content\":\"partial\"}}]}\n\n";
  struct Case {
    std::string what;
    std::string stream;
    // The expected text when the stream gives an answer, otherwise the expected error.
    std::expected<std::string, ByokError> content;
  };
  // An answer needs a finish reason or "[DONE]": text alone ends as Network, and so does a finish
  // reason whose event lacks its closing blank line. A bad finish reason wins over a later
  // "[DONE]", as the length case shows.
  for (const Case& c : {
           Case{"finish reason without [DONE]",
                "data: {\"choices\":[{\"delta\":{\"content\":\"a\"},\"finish_reason\":\"stop\"}]}\n\n", "a"},
           Case{"[DONE] alone ends a complete answer", text + "data: [DONE]\n\n", "partial"},
           Case{"cut off before any end", text, std::unexpected(Network)},
           Case{"error member, even null", text + "data: {\"error\":null}\n\n", std::unexpected(Network)},
           Case{"length before [DONE]",
                "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"length\"}]}\n\ndata: [DONE]\n\n",
                std::unexpected(OutputTruncated)},
           Case{"content filter", "data: {\"choices\":[{\"finish_reason\":\"content_filter\"}]}\n\n",
                std::unexpected(InvalidOutput)},
           Case{"data that is not JSON", "data: {oops\n\n", std::unexpected(Protocol)},
           Case{"bytes that are not UTF-8", "data: {\"choices\":[{\"delta\":{\"content\":\"\xC3\"}}]}\n\n",
                std::unexpected(Protocol)},
           Case{"an unfinished last event is not an event", "data: {\"choices\":[{\"finish_reason\":\"stop\"}]}",
                std::unexpected(Network)},
       }) {
    Followed run = follow({c.stream});
    if (c.content) {
      ASSERT_TRUE(run.outcome) << c.what << ": " << run.outcome.error().name();
      EXPECT_EQ(run.outcome->content, *c.content) << c.what;
      // None of the successful streams names a model, so the requested name is returned.
      EXPECT_EQ(run.outcome->model, "asked-model") << c.what;
    } else {
      ASSERT_FALSE(run.outcome) << c.what;
      EXPECT_EQ(run.outcome.error(), c.content.error()) << c.what << ": " << run.outcome.error().name();
    }
  }
}

TEST(EventStreamReader, ALineAndAnEventMayFillTheirCapsButNotExceedThem) {
  // "data: " is six bytes; an event's data is its lines' values joined by line feeds.
  const std::string full_line = "data: " + std::string(kMaxEventLine - 6, 'a');
  // Three lines under the line cap whose joined data is exactly the event cap.
  const std::string third = "data: " + std::string(700'000, 'b') + "\n";
  // The two lines before take 700,000 bytes each plus a joining line feed each, 1,400,002 in all;
  // this value fills what is left up to kMaxEventData.
  const std::string rest = "data: " + std::string(kMaxEventData - 2 * 700'001, 'b');
  struct Case {
    const char* what;
    std::string stream;
    std::expected<std::size_t, EventStreamFault> data_size;
  };
  // The line cap counts the "data: " prefix, so a full line yields kMaxEventLine - 6 bytes of
  // data. The line that never ends has no line feed at all, so its fault has to come while the
  // line is still being gathered.
  const Case cases[] = {
      {"a line at its cap", full_line + "\n\n", kMaxEventLine - 6},
      {"a line one byte over", full_line + "a\n\n", std::unexpected(EventStreamFault::TooLarge)},
      {"a line over its cap that never ends", full_line + std::string(4096, 'a'),
       std::unexpected(EventStreamFault::TooLarge)},
      {"an event at its cap", third + third + rest + "\n\n", kMaxEventData},
      {"an event one byte over", third + third + rest + "b\n\n", std::unexpected(EventStreamFault::TooLarge)},
  };
  for (const Case& c : cases) {
    EventStreamReader reader;
    std::vector<std::string> events;
    std::optional<EventStreamFault> fault;
    // In pieces, as the network delivers them.
    for (std::size_t at = 0; at < c.stream.size() && !fault; at += 16384) {
      auto more = reader.feed(std::string_view(c.stream).substr(at, 16384));
      if (!more) fault = more.error();
      if (more) events.insert(events.end(), more->begin(), more->end());
    }
    if (c.data_size) {
      ASSERT_FALSE(fault) << c.what;
      ASSERT_EQ(events.size(), 1u) << c.what;
      EXPECT_EQ(events[0].size(), *c.data_size) << c.what;
    } else {
      // An empty fault also differs from the expected one, so an oversized stream that is accepted
      // fails here.
      EXPECT_EQ(fault, c.data_size.error()) << c.what;
    }
  }
}

}  // namespace
}  // namespace brevo::byok
