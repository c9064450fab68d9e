// The command-line road: transcribe_file --media decodes any file as a task does.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "task/media/child_process.h"
#include "task/media/pipe_drain.h"
#include "tests/support/media_fixtures.h"
#include "tests/task/media/media_test_support.h"

namespace brevo::task {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Result of one run of the tool. The status is the exit code, and is -1 when the child could not
// be started or did not exit normally.
struct ToolRun {
  int status = -1;
  std::vector<std::string> out;
  std::string err;
};

ToolRun run_transcribe_file(const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn(BREVO_TRANSCRIBE_FILE, args, {});
  if (!child) return {-1, {}, child.error()};
  // Stderr goes to its own drain before stdout is read, so a child that writes a lot to stderr
  // does not block on a full pipe while the loop below waits for stdout to end.
  PipeDrain err(child->take_stderr(), 1 << 20);
  std::string out;
  char buffer[4096];
  // A read of 0 is end of file and ends the loop. An interrupted read is tried again, and another
  // error stops the reading.
  for (ssize_t got; (got = ::read(child->stdout_fd(), buffer, sizeof buffer)) != 0;) {
    if (got > 0) out.append(buffer, static_cast<std::size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  auto exit = child->wait();
  ToolRun run{exit && WIFEXITED(exit->wait_status) ? WEXITSTATUS(exit->wait_status) : -1, {}, err.finish()};
  // Splits at newlines without adding an empty string for a final one: "a\nb\n" gives "a" and "b".
  // The test below relies on this, because it parses the last element as JSON.
  for (std::size_t from = 0; from < out.size();) {
    const auto end = out.find('\n', from);
    run.out.push_back(out.substr(from, end - from));
    from = end == std::string::npos ? out.size() : end + 1;
  }
  return run;
}

TEST(TranscribeFileMedia, AnyMediaFileGoesThroughTheTaskDecode) {
  TempDir dir;
  auto wav = testing_support::make_speech_wav(dir.path());
  ASSERT_TRUE(wav) << wav.error();
  auto mp3 = testing_support::make_mp3(dir.path(), *wav);
  auto video = testing_support::make_two_track_video(dir.path());
  auto text = testing_support::make_text_named_mp3(dir.path());
  ASSERT_TRUE(mp3 && video && text);
  const std::string model = std::string(BREVO_ASR_STUB_DIR) + "/sense_voice";

  // Zero seconds means the length is not checked. The video's 3.0 must come out as 3000 ms, give
  // or take 100.
  struct Case {
    fs::path input;
    double seconds;
  } cases[] = {{*mp3, 0}, {*video, 3.0}};
  for (const auto& c : cases) {
    auto run = run_transcribe_file({model, c.input.string(), "--media"});
    ASSERT_EQ(run.status, 0) << c.input << ": " << run.err;
    ASSERT_FALSE(run.out.empty());
    const auto timing = nlohmann::json::parse(run.out.back());
    EXPECT_TRUE(timing["timing_ms"].contains("decode")) << run.out.back();
    if (c.seconds > 0) {
      EXPECT_NEAR(timing["audio_ms"].get<double>(), c.seconds * 1000, 100) << run.out.back();
    }
  }

  // Without the switch an MP3 is still refused as before.
  auto plain = run_transcribe_file({model, mp3->string()});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("is not a WAV audio file"), std::string::npos) << plain.err;

  auto refused = run_transcribe_file({model, text->string(), "--media"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("transcribe_file: " + text->string() + ": DecodeFailed(")) << refused.err;
}

}  // namespace
}  // namespace brevo::task
