// The four tools over the real task service: a file spoken by espeak-ng goes through
// submission, the single worker and the whole pipeline (ffmpeg decoding, the stand-in models),
// and its transcript is read and saved; a file ffmpeg cannot read fails and says so.

#include <gtest/gtest.h>

#include <cstdlib>

#include "mcp/mcp_tools.h"
#include "mcp/task_service_gateway.h"
#include "mcp/transcript_text.h"
#include "task/media/media_decode.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/task/core/task_test_support.h"

namespace brevo::mcp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct Answer {
  std::string text;
  bool is_error = false;
};

// The result is dereferenced unchecked, so the tool name must be one that exists.
Answer call(const McpState& state, std::string_view tool, const json& arguments) {
  auto result = call_tool(state, tool, arguments);
  return {(*result)["content"][0]["text"], (*result)["isError"]};
}

// Given to the harness so that its tasks go through real decoding instead of a decoder made up for
// the test.
task::MediaDecoder ffmpeg_decoder() {
  return [](const fs::path& file, const task::DecodeProgressSink& progress) {
    return task::decode_media_to_pcm(file, progress);
  };
}

class McpRealTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shell's exit status is zero only if both programs are found. Otherwise the test is
    // skipped, not failed, and the rest of SetUp does not run.
    if (std::system("command -v espeak-ng >/dev/null && command -v ffmpeg >/dev/null") != 0) {
      GTEST_SKIP() << "needs espeak-ng and ffmpeg";
    }
    // A fatal failure here keeps the test body from running.
    ASSERT_TRUE(task::testing::ensure_onnx_runtime());
  }

  // Path and text are put between single quotes for the shell, so neither may contain one. The
  // file name is fixed: a second call with the same folder overwrites the first recording.
  static fs::path speak(const fs::path& folder, const std::string& text) {
    fs::create_directories(folder);
    fs::path wav = folder / "speech.wav";
    std::string command = "espeak-ng -w '" + wav.string() + "' '" + text + "'";
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return wav;
  }
};

TEST_F(McpRealTasks, ASpokenFileIsSubmittedFollowedReadAndSaved) {
  task::testing::TaskHarness h(ffmpeg_decoder());
  // The tools get the harness's own history, the one this test later loads the finished transcript
  // from.
  McpState state{task_service_gateway(h.service()), h.history};
  fs::path speech = speak(h.dir / "media", "one two three. The quick brown fox jumps over the lazy dog.");

  Answer submitted = call(state, "submit_task", {{"file_paths", {speech.string()}}});
  // Stops here on an error, whose plain text would make the JSON parse below throw.
  ASSERT_FALSE(submitted.is_error) << submitted.text;
  json list = json::parse(submitted.text);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["file_path"], speech.string());
  std::string id = list[0]["task_id"];

  // Followed through the task events rather than by polling the tool.
  auto submitted_event = h.app->wait_for_type(id, "submitted");
  ASSERT_TRUE(submitted_event);
  EXPECT_EQ((*submitted_event)["task"]["source"], "mcp");
  EXPECT_EQ((*submitted_event)["task"]["file_size"], fs::file_size(speech));
  // The exact answers below hold only once the task has completed, so this wait has to come first.
  ASSERT_TRUE(h.app->wait_for_type(id, "completed"));

  // A completed task is reported with three members only, without the error and stage that a
  // queued one carries. The keys come out in alphabetical order.
  EXPECT_EQ(call(state, "query_tasks", {{"task_ids", {id}}}).text,
            R"([{"progress":100,"status":"completed","task_id":")" + id + R"("}])");
  auto stored = h.history->load_transcription(id);
  // Two checks in one: the load did not fail, and it found a record.
  ASSERT_TRUE(stored && *stored);
  // The expected text is made from the stored record, not from the spoken sentence, so the test
  // does not depend on what the models recognise.
  std::string expected = transcript_text(**stored);
  // An empty transcript would let the comparisons below pass without showing anything.
  ASSERT_FALSE(expected.empty());
  Answer text = call(state, "get_result", {{"task_id", id}});
  EXPECT_FALSE(text.is_error);
  EXPECT_EQ(text.text, expected);

  fs::path out = h.dir / "transcript.md";
  Answer saved = call(state, "save_result", {{"task_id", id}, {"output_path", out.string()}});
  EXPECT_FALSE(saved.is_error) << saved.text;
  EXPECT_TRUE(saved.text.starts_with("Saved ")) << saved.text;
  // The file holds the text that get_result returned plus one final line feed.
  EXPECT_EQ(testing::read_file(out), expected + "\n");
}

TEST_F(McpRealTasks, QueuedAndFailedTasksAnswerWithTheirState) {
  // No worker: a submitted task stays queued.
  {
    // Without a worker the state cannot change between the calls, so exact texts can be compared.
    task::testing::TaskHarness h(ffmpeg_decoder(), /*start_worker=*/false);
    McpState state{task_service_gateway(h.service()), h.history};
    fs::path speech = speak(h.dir / "media", "waiting");
    std::string id = json::parse(call(state, "submit_task", {{"file_paths", {speech.string()}}}).text)[0]["task_id"];
    // The same object appears in two answers: inside the array from query_tasks, and after the
    // "not completed yet" sentence from get_result.
    std::string queued = R"({"error":null,"progress":0,"stage":null,"status":"queued","task_id":")" + id + R"("})";
    EXPECT_EQ(call(state, "query_tasks", {{"task_ids", {id}}}).text, "[" + queued + "]");
    Answer pending = call(state, "get_result", {{"task_id", id}});
    EXPECT_FALSE(pending.is_error);
    EXPECT_EQ(pending.text, "Task is not completed yet: " + queued);
    fs::path out = h.dir / "never.txt";
    // Saving an unfinished task gives the same answer as reading it, and creates no file.
    EXPECT_EQ(call(state, "save_result", {{"task_id", id}, {"output_path", out.string()}}).text, pending.text);
    EXPECT_FALSE(fs::exists(out));
  }
  // A file that is no media at all fails in the worker.
  task::testing::TaskHarness h(ffmpeg_decoder());
  McpState state{task_service_gateway(h.service()), h.history};
  // The file exists, so submission accepts it; its content is only found out when the worker
  // decodes it.
  fs::path broken = h.file("broken.mp3", "this is not audio");
  std::string id = json::parse(call(state, "submit_task", {{"file_paths", {broken.string()}}}).text)[0]["task_id"];
  auto failed = h.app->wait_for_type(id, "failed");
  ASSERT_TRUE(failed);
  // Taken from the event, so the test fixes no wording but requires the event, query_tasks and
  // get_result to agree on it.
  std::string message = (*failed)["task"]["error"]["message"];
  json state_now = json::parse(call(state, "query_tasks", {{"task_ids", {id}}}).text)[0];
  EXPECT_EQ(state_now["status"], "failed");
  EXPECT_EQ(state_now["error"]["message"], message);
  Answer result = call(state, "get_result", {{"task_id", id}});
  // A failed task is an error answer, whereas a pending one above is not.
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(result.text, "Task failed: " + message);
}

}  // namespace
}  // namespace brevo::mcp
