/*
 * Runs the transcribe_file program as a child process and compares its exit status, standard
 * output and standard error with expected text. The audio is a tone written on the spot and the
 * models are stub folders, so the expected texts depend on the stubs and not on real speech. One
 * test follows successful runs through engine choice, punctuation and audio conversion; the other
 * follows runs that must fail with one line on standard error.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "tests/transcribe_core/test_support.h"

namespace brevo::transcribe {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  // Stays distinct from real exit statuses, which range from 0 to 255; run_tool also uses -1 for a
  // run that did not exit normally.
  int status = -1;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the real program with its output captured in files.
Outcome run_tool(const std::string& args) {
  testing::TempDir dir;
  const std::string command = std::string(BREVO_TRANSCRIBE_FILE) + " " + args + " >" + (dir.path() / "out").string() +
                              " 2>" + (dir.path() / "err").string();
  const int raw = std::system(command.c_str());
  // The captured lines are copied into the result here, so callers do not depend on dir after it
  // goes out of scope.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, lines_of(dir.path() / "out"), lines_of(dir.path() / "err")};
}

// 2 s of a 440 Hz tone, 16-bit PCM.
fs::path write_tone_wav(const testing::TempDir& dir, int rate, int channels) {
  const auto frames = static_cast<std::size_t>(2 * rate);
  const auto samples = testing::sine(440.0, rate, frames);
  // The name holds the rate but not the channel count, so a second file with the same rate in the
  // same folder replaces the first.
  const fs::path path = dir.path() / ("tone_" + std::to_string(rate) + ".wav");
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<float> interleaved;
  // Each mono sample is repeated once per channel: with two channels, a, b becomes a, a, b, b.
  for (float s : samples) interleaved.insert(interleaved.end(), static_cast<std::size_t>(channels), s);
  // The count is in frames, not floats: 2 s of stereo at 44100 Hz is 88200 frames taken from
  // 176400 floats.
  sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
  return path;
}

TEST(TranscribeFile, RecognisesPunctuatesAndTimesTheStages) {
  testing::TempDir dir;
  const fs::path stub = testing::asr_stub_dir();
  const fs::path wav = write_tone_wav(dir, 16000, 1);
  auto zh =
      run_tool((stub / "paraformer_zh").string() + " " + wav.string() + " --punc " + (stub / "punctuation").string());
  EXPECT_EQ(zh.status, 0);
  ASSERT_EQ(zh.out.size(), 2u) << (zh.err.empty() ? "" : zh.err[0]);
  EXPECT_EQ(zh.out[0], R"({"start_ms":0,"end_ms":2000,"text":"你好，世界。"})");
  // Timings differ between runs, so only the fixed start of the line is compared.
  EXPECT_TRUE(zh.out[1].starts_with(R"({"timing_ms":{"load":)")) << zh.out[1];
  EXPECT_TRUE(zh.err.empty());
  // The folder's config.yaml picks SenseVoice; a stereo 44.1 kHz file is converted first.
  auto sense =
      run_tool((stub / "sense_voice").string() + " " + write_tone_wav(dir, 44100, 2).string() + " --language zh");
  EXPECT_EQ(sense.status, 0);
  ASSERT_EQ(sense.out.size(), 3u);
  EXPECT_EQ(sense.out[0], R"({"start_ms":0,"end_ms":510,"text":"[3](14)你好。"})");
  EXPECT_EQ(sense.out[1], R"({"start_ms":510,"end_ms":1570,"text":"再见"})");
  // The same stub folder run as paraformer-en separates the tokens with spaces, where the Chinese
  // run above joined them.
  auto english = run_tool((stub / "paraformer_zh").string() + " " + wav.string() + " --engine paraformer-en --vad " +
                          std::string(BREVO_VAD_STUB_DIR));
  EXPECT_EQ(english.status, 0);
  ASSERT_FALSE(english.out.empty());
  EXPECT_NE(english.out[0].find(R"("text":"你 好 世 界")"), std::string::npos) << english.out[0];
}

TEST(TranscribeFile, FailsWithOneClearLine) {
  testing::TempDir dir;
  const fs::path stub = testing::asr_stub_dir();
  const fs::path wav = write_tone_wav(dir, 16000, 1);
  struct Case {
    std::string args;
    std::string message;
  };
  const std::vector<Case> cases{
      {(stub / "paraformer_zh").string() + " " + (dir.path() / "absent.wav").string(),
       "transcribe_file: cannot read " + (dir.path() / "absent.wav").string() + ": No such file or directory"},
      {(stub / "paraformer_zh").string() + " " + dir.write("notes.wav", "just text").string(),
       "transcribe_file: " + (dir.path() / "notes.wav").string() + " is not a WAV audio file (Format not recognised.)"},
      {dir.path().string() + " " + wav.string() + " --engine sense-voice",
       "transcribe_file: 读取 config.yaml 失败: No such file or directory (os error 2)"},
      {(stub / "punctuation").string() + " " + wav.string() + " --engine paraformer-zh",
       "transcribe_file: 解析 config.yaml 失败: missing field `frontend_conf` at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto outcome = run_tool(c.args);
    EXPECT_EQ(outcome.status, 1) << c.args;
    EXPECT_TRUE(outcome.out.empty());
    // Comparing the whole vector also rejects additional lines on standard error.
    EXPECT_EQ(outcome.err, std::vector<std::string>{c.message});
  }
  // A folder whose model file is missing.
  fs::copy(stub / "sense_voice", dir.path() / "sv");
  fs::remove(dir.path() / "sv" / "model_quant.onnx");
  auto missing = run_tool((dir.path() / "sv").string() + " " + wav.string());
  EXPECT_EQ(missing.status, 1);
  // The removed file is model_quant.onnx, yet the message names model.onnx, so this fixes which of
  // the two names is reported.
  EXPECT_EQ(missing.err, std::vector<std::string>{"transcribe_file: 模型文件不存在: \"" +
                                                  (dir.path() / "sv" / "model.onnx").string() + "\""});
}

}  // namespace
}  // namespace brevo::transcribe
