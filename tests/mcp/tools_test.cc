/*
 * Calls the four tools by name on a ToolWorld and compares their answers word for word, since the
 * texts and JSON are what a client sees. Each test fills the fake task store, the real history or
 * both, then passes JSON arguments through call(), which checks the common shape of an answer and
 * reduces it to text and error flag. The cases also settle which check comes first when several
 * things are wrong, and that refused calls leave nothing behind.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "mcp/mcp_tools.h"
#include "tests/mcp/mcp_test_support.h"

namespace brevo::mcp {
namespace {

using json = nlohmann::json;
using testing::read_file;
using testing::ToolWorld;

struct ToolAnswer {
  std::string text;
  bool is_error = false;
  // Compares the flag as well as the text, so the right words with the wrong error state still
  // fail.
  bool operator==(const ToolAnswer&) const = default;
};

// Lets GoogleTest print a readable answer when a comparison fails.
std::ostream& operator<<(std::ostream& out, const ToolAnswer& answer) {
  return out << (answer.is_error ? "error: " : "ok: ") << answer.text;
}

ToolAnswer call(const ToolWorld& world, std::string_view name, const json& arguments) {
  auto result = call_tool(world.state, name, arguments);
  // An unknown tool gives no result at all, not an error answer. This text stands for that case
  // and equals no expected answer.
  if (!result) return {"<no such tool>", true};
  // Exactly content and isError: a further member in the answer would fail every test that goes
  // through here.
  EXPECT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)["content"].size(), 1u);
  EXPECT_EQ((*result)["content"][0]["type"], "text");
  return {(*result)["content"][0]["text"].get<std::string>(), (*result)["isError"].get<bool>()};
}

ToolAnswer ok(std::string text) { return {std::move(text), false}; }
ToolAnswer fail(std::string text) { return {std::move(text), true}; }

TEST(McpTools, ListNamesFourToolsWithTheirSchemas) {
  json list = tools_list();
  std::vector<std::string> names;
  for (const auto& tool : list["tools"]) {
    names.push_back(tool["name"]);
    // Pins the number of members per tool, so adding one to the listing needs a change here.
    EXPECT_EQ(tool.size(), 3u);
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
  }
  // The order is compared too, and the two checks below pick tools by their position in it.
  EXPECT_EQ(names, (std::vector<std::string>{"submit_task", "query_tasks", "get_result", "save_result"}));
  // Two plain strings in braces make a JSON array; braces make an object only when each element is
  // a pair starting with a string.
  EXPECT_EQ(list["tools"][3]["inputSchema"]["required"], json({"task_id", "output_path"}));
  // Compared as dumped text, which fixes the default, the description's wording and the type
  // together.
  EXPECT_EQ(list["tools"][0]["inputSchema"]["properties"]["speaker_diarization_enabled"].dump(),
            R"({"default":false,"description":"Identify speakers when the user needs speaker labels. Defaults to )"
            R"(false, independent of the desktop preference.","type":"boolean"})");
  // Tool names are case-sensitive: a capital S is enough to find nothing.
  EXPECT_FALSE(call_tool(ToolWorld().state, "Submit_task", json::object()));
}

TEST(McpTools, SubmitChecksEveryPathBeforeSubmittingAny) {
  ToolWorld world;
  auto dir = world.temp.path();
  // The contents differ in length, 5 and 7 bytes, so the sizes checked below show which file each
  // came from.
  testing::write_file(dir / "a.wav", "12345");
  testing::write_file(dir / "b.mp4", "1234567");
  std::string a = (dir / "a.wav").string();
  std::string b = (dir / "b.mp4").string();

  struct Case {
    json arguments;
    ToolAnswer answer;
  };
  // Most path cases put the valid file first, so they show that one bad entry refuses the whole
  // call. A list with only blank entries counts as empty, where blank includes the ideographic
  // space U+3000. A null flag is refused and does not fall back to the default. The explicit
  // length 5 keeps the NUL and the four characters after it, which a plain literal would lose.
  std::vector<Case> refusals = {
      {json(nullptr), fail("Invalid arguments: invalid type: null, expected struct SubmitTaskRequest")},
      {json::object(), fail("Invalid arguments: missing field `file_paths`")},
      {{{"file_paths", {a}}, {"speaker_diarization_enabled", nullptr}},
       fail("Invalid arguments: invalid type: null, expected a boolean")},
      {{{"file_paths", {a, 3}}}, fail("Invalid arguments: invalid type: integer `3`, expected a string")},
      {{{"file_paths", json::array()}}, fail("file_paths must contain at least one path")},
      {{{"file_paths", {"", " \t\u3000"}}}, fail("file_paths must contain at least one path")},
      {{{"file_paths", {a, "rel/b.wav"}}}, fail("file path must be absolute: rel/b.wav")},
      // The part before the NUL names a real file; the path as given names none.
      {{{"file_paths", {a + std::string("\0.wav", 5)}}}, fail("file path must not contain a NUL character")},
      {{{"file_paths", {a, dir.string()}}}, fail("file not found or not accessible: " + dir.string())},
      {{{"file_paths", {a, (dir / "gone.wav").string()}}},
       fail("file not found or not accessible: " + (dir / "gone.wav").string())},
  };
  for (const auto& c : refusals) EXPECT_EQ(call(world, "submit_task", c.arguments), c.answer) << c.arguments;
  // One check after the loop covers every refusal: a single file passed on by any of them would
  // show here.
  EXPECT_TRUE(world.tasks->submitted.empty());

  // Paths are trimmed and blank entries dropped once at least one real path remains, so three
  // entries give two tasks. The answer shows the trimmed path.
  EXPECT_EQ(
      call(world, "submit_task", {{"file_paths", {" " + a + "\n", "", b}}, {"speaker_diarization_enabled", true}}),
      ok(R"([{"file_path":")" + a + R"(","task_id":"task-1"},{"file_path":")" + b + R"(","task_id":"task-2"}])"));
  ASSERT_EQ(world.tasks->submitted.size(), 2u);
  EXPECT_EQ(world.tasks->submitted[0].path, a);
  EXPECT_EQ(world.tasks->submitted[0].size, 5u);
  EXPECT_EQ(world.tasks->submitted[1].size, 7u);
  // The flag is given once per call and reaches each file; the second one is checked here.
  EXPECT_TRUE(world.tasks->submitted[1].speaker_diarization_enabled);

  // Leaving the flag out gives false, even right after a call that set it to true.
  call(world, "submit_task", {{"file_paths", {a}}});
  EXPECT_FALSE(world.tasks->submitted.back().speaker_diarization_enabled);

  // The task service's own message reaches the client unchanged, as an error.
  world.tasks->refusal = "排队任务不能超过 512 个";
  EXPECT_EQ(call(world, "submit_task", {{"file_paths", {a}}}), fail("排队任务不能超过 512 个"));
}

TEST(McpTools, QueryReportsTheStoreThenTheHistory) {
  ToolWorld world;
  // One task for each shape of the answer: neither stage nor error, with a stage, and with an
  // error.
  world.tasks->tasks = {
      {"q", "queued", 0, std::nullopt, std::nullopt},
      {"p", "processing", 42, "transcribing", std::nullopt},
      {"f", "failed", 7, std::nullopt, TaskFailure{"409001", "解码失败"}},
  };
  // In the history only, so the task list cannot answer for it.
  world.store("done", {{std::nullopt, std::nullopt, "text"}});

  EXPECT_EQ(call(world, "query_tasks", {{"task_ids", json::array()}}), fail("task_ids is required"));
  // A single id is not taken as a list of one.
  EXPECT_EQ(call(world, "query_tasks", {{"task_ids", "q"}}),
            fail("Invalid arguments: invalid type: string \"q\", expected a sequence"));
  // Answers keep the order of the request and one is given for each id, so the repeated "q"
  // appears twice. Ids are not trimmed here: " q" is not found, while get_result accepts " p ".
  // The history supplies the completed entry, and an unknown id is an entry of its own, not an
  // error for the call.
  EXPECT_EQ(
      call(world, "query_tasks", {{"task_ids", {"q", "p", "f", "done", "nope", "q", " q"}}}),
      ok(R"([{"error":null,"progress":0,"stage":null,"status":"queued","task_id":"q"},)"
         R"({"error":null,"progress":42,"stage":"transcribing","status":"processing","task_id":"p"},)"
         R"({"error":{"code":"409001","message":"解码失败"},"progress":7,"stage":null,"status":"failed","task_id":"f"},)"
         R"({"progress":100,"status":"completed","task_id":"done"},{"status":"not_found","task_id":"nope"},)"
         R"({"error":null,"progress":0,"stage":null,"status":"queued","task_id":"q"},)"
         R"({"status":"not_found","task_id":" q"}])"));
  // The two refused calls above add nothing to the count, so arguments are checked before the
  // tasks are listed.
  EXPECT_EQ(world.tasks->list_calls.load(), 1);  // one snapshot per call
}

TEST(McpTools, GetResultAnswersTextStateOrFailure) {
  ToolWorld world;
  // The last task failed without any detail; its answer ends after "Task failed: ".
  world.tasks->tasks = {{"p", "processing", 42, "decoding", std::nullopt},
                        {"f", "failed", 7, std::nullopt, TaskFailure{"409001", "解码失败"}},
                        {"f2", "failed", 7, std::nullopt, std::nullopt}};
  // Covers the three ways a line can start: the speaker's number when no name is set, the name
  // when there is one, and nothing when there is no speaker.
  world.store("speakers", {{2, std::nullopt, "hello"}, {1, "Bo", "hi"}, {std::nullopt, std::nullopt, "bare"}});
  // Sits on the limit of 20000 characters: 19999 letters and one "é". It takes 20001 bytes in
  // UTF-8, so a limit counted in bytes would wrongly refuse it.
  world.store("exact", {{std::nullopt, std::nullopt, std::string(19999, 'a') + "é"}});
  // One character more, 20001, is the shortest transcript that is no longer returned inline.
  world.store("over", {{std::nullopt, std::nullopt, std::string(20000, 'a') + "é"}});

  struct Case {
    json arguments;
    ToolAnswer answer;
  };
  // A pending task is an ordinary answer, while failed and unknown tasks are errors. A transcript
  // that is too long is not an error either: the answer tells the client how to go on with
  // save_result.
  std::vector<Case> cases = {
      {json::object(), fail("Invalid arguments: missing field `task_id`")},
      {{{"task_id", 5}}, fail("Invalid arguments: invalid type: integer `5`, expected a string")},
      {{{"task_id", " \t "}}, fail("task_id is required")},
      {{{"task_id", " p "}},
       ok(R"(Task is not completed yet: {"error":null,"progress":42,"stage":"decoding","status":"processing","task_id":"p"})")},
      {{{"task_id", "f"}}, fail("Task failed: 解码失败")},
      {{{"task_id", "f2"}}, fail("Task failed: ")},
      {{{"task_id", "nope"}}, fail("task nope not found")},
      {{{"task_id", "speakers"}}, ok("Speaker 2: hello\nBo: hi\nbare")},
      {{{"task_id", "exact"}}, ok(std::string(19999, 'a') + "é")},
      {{{"task_id", "over"}},
       ok("Transcript has 20001 characters, too long to return inline. Call save_result with this task_id and an "
          "absolute output_path ending in .txt or .md, then read that file.")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(world, "get_result", c.arguments), c.answer) << c.arguments;
}

// The store beneath, counting the transcripts loaded whole.
class CountedLoads final : public history::HistoryRepository {
 public:
  // Shares the store it wraps, so transcripts saved through either are seen by both.
  explicit CountedLoads(std::shared_ptr<history::HistoryRepository> store) : store_(std::move(store)) {}
  std::atomic<int> loads{0};

  std::expected<std::optional<history::HistoryRecord>, history::HistoryError> load_transcription(
      std::string_view id) override {
    // Counted before forwarding, so a load that fails counts as well.
    ++loads;
    return store_->load_transcription(id);
  }
  // Not counted: walking the segments one by one is how a length can be measured without a whole
  // load.
  std::expected<bool, history::HistoryError> for_each_segment(std::string_view id,
                                                              const SegmentVisitor& visit) override {
    return store_->for_each_segment(id, visit);
  }
  std::expected<void, history::HistoryError> save_transcription(history::HistoryRecord record) override {
    return store_->save_transcription(std::move(record));
  }
  std::expected<std::optional<std::string>, history::HistoryError> source_path_of(std::string_view id) override {
    return store_->source_path_of(id);
  }
  std::expected<std::vector<history::HistoryListItem>, history::HistoryError> list_transcriptions() override {
    return store_->list_transcriptions();
  }
  std::expected<std::vector<std::string>, history::HistoryError> search_transcriptions(std::string_view q) override {
    return store_->search_transcriptions(q);
  }
  std::expected<void, history::HistoryError> rename_transcription(std::string_view id, std::string_view name) override {
    return store_->rename_transcription(id, name);
  }
  std::expected<std::vector<std::string>, history::HistoryError> rename_speaker(std::string_view id,
                                                                                const std::vector<std::string>& ids,
                                                                                std::string_view name,
                                                                                bool all) override {
    return store_->rename_speaker(id, ids, name, all);
  }
  std::expected<void, history::HistoryError> update_segment_texts(
      std::string_view id, const std::vector<history::SegmentTextEdit>& edits) override {
    return store_->update_segment_texts(id, edits);
  }
  std::expected<void, history::HistoryError> delete_transcription(std::string_view id) override {
    return store_->delete_transcription(id);
  }
  void add_usage(history::UsageSource source, std::uint64_t ms) override { store_->add_usage(source, ms); }
  std::expected<history::UsageStats, history::HistoryError> load_usage_stats() override {
    return store_->load_usage_stats();
  }

 private:
  std::shared_ptr<history::HistoryRepository> store_;
};

// A transcript too long to return is answered so without being loaded whole; one short enough
// is loaded once.
TEST(McpTools, GetResultOfATranscriptTooLongNeverLoadsItWhole) {
  ToolWorld world;
  std::vector<std::tuple<std::optional<std::uint8_t>, std::optional<std::string>, std::string>> long_one;
  // Speakers run 1, 2, 3 and stay at one digit, so every line has the same length: "Speaker 1: "
  // is 11 characters and the text 10, making 21. 2000 lines give 42000, and the 1999 line feeds
  // between them bring the total to 43999.
  for (int i = 0; i < 2000; ++i) long_one.emplace_back(1 + i % 3, std::nullopt, "ten chars.");
  world.store("long", long_one);
  world.store("short", {{1, "Bo", "hi"}});
  auto counted = std::make_shared<CountedLoads>(world.history);
  // Set on the state, which is what the tools read; world.history still names the store beneath.
  world.state.history = counted;
  EXPECT_EQ(call(world, "get_result", {{"task_id", "long"}}),
            ok("Transcript has 43999 characters, too long to return inline. Call save_result with this task_id and an "
               "absolute output_path ending in .txt or .md, then read that file."));
  // The exact length was reported with no whole load, so it came from somewhere other than
  // load_transcription.
  EXPECT_EQ(counted->loads.load(), 0);
  EXPECT_EQ(call(world, "get_result", {{"task_id", "short"}}), ok("Bo: hi"));
  // Measuring first must not lead to a second load when the text is then returned.
  EXPECT_EQ(counted->loads.load(), 1);
}

TEST(McpTools, SaveResultLooksUpTheTaskFirstAndWritesOnlyANewFile) {
  ToolWorld world;
  world.tasks->tasks = {{"q", "queued", 0, std::nullopt, std::nullopt}};
  world.store("two", {{std::nullopt, std::nullopt, "第一行"}, {3, std::nullopt, "second"}});
  world.store("blank", {{std::nullopt, std::nullopt, "  "}});
  auto dir = world.temp.path();
  std::string out = (dir / "out.md").string();

  // The path is a good one here, yet the unfinished task decides the answer.
  EXPECT_EQ(
      call(world, "save_result", {{"task_id", "q"}, {"output_path", out}}),
      ok(R"(Task is not completed yet: {"error":null,"progress":0,"stage":null,"status":"queued","task_id":"q"})"));
  // Both the id and the path are wrong; the error names the id, which shows that the task is
  // looked up before the path is checked.
  EXPECT_EQ(call(world, "save_result", {{"task_id", "nope"}, {"output_path", "relative.exe"}}),
            fail("task nope not found"));
  // A missing field is reported even though the transcript exists.
  EXPECT_EQ(call(world, "save_result", {{"task_id", "two"}}), fail("Invalid arguments: missing field `output_path`"));
  EXPECT_EQ(call(world, "save_result", {{"task_id", "two"}, {"output_path", "out.md"}}),
            fail("output_path must be absolute: out.md"));
  // None of the calls so far may have created the file, or the save below would be refused.
  EXPECT_FALSE(std::filesystem::exists(out));

  // Both id and path are trimmed. The count is in characters: 3 for the first line, 1 for the line
  // feed, and 11 + 6 for "Speaker 3: second", together 21. The line feed added at the end of the
  // file is not counted.
  EXPECT_EQ(call(world, "save_result", {{"task_id", " two "}, {"output_path", "  " + out + "\n"}}),
            ok("Saved 21 characters (2 lines) to " + out));
  EXPECT_EQ(read_file(out), "第一行\nSpeaker 3: second\n");
  // Saving again never overwrites, not even with the same transcript.
  EXPECT_EQ(call(world, "save_result", {{"task_id", "two"}, {"output_path", out}}),
            fail("file already exists, choose another output_path: " + out));
  EXPECT_EQ(read_file(out), "第一行\nSpeaker 3: second\n");

  // The extension is accepted in capitals.
  std::string empty = (dir / "empty.TXT").string();
  // A transcript of nothing but spaces can still be saved: zero characters and zero lines are
  // reported, and the file holds only the final line feed.
  EXPECT_EQ(call(world, "save_result", {{"task_id", "blank"}, {"output_path", empty}}),
            ok("Saved 0 characters (0 lines) to " + empty));
  EXPECT_EQ(read_file(empty), "\n");
}

}  // namespace
}  // namespace brevo::mcp
