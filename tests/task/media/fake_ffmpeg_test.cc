// Media reading against stand-in ffmpeg scripts: hangs, odd output, failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include <fstream>
#include <sstream>

#include "base/log/log.h"
#include "task/media/child_process.h"
#include "task/media/media_decode.h"
#include "tests/support/thread_sleeping.h"
#include "tests/task/media/media_test_support.h"

namespace brevo::task {
namespace {

namespace fs = std::filesystem;
using testing::process_gone;
using testing::ProgressLog;
using testing::ScopedEnv;
using testing::TempDir;
using testing_support::wait_until;

// "1.0f 0.5f" as ffmpeg's f32le output, for printf.
constexpr const char* kTwoSamples = R"(printf '\000\000\200\077\000\000\000\077')";

struct FakeScript {
  std::string probe =
      "echo '  Duration: 00:00:01.00, start: 0.000000, bitrate: 1 kb/s' >&2\n"
      "echo '  Stream #0:0: Audio: pcm_f32le, 16000 Hz, mono, flt' >&2";
  std::string scan = "echo out_time_us=1000000; echo progress=end";
  std::string decode = kTwoSamples;
};

// An executable stand-in for ffmpeg that notes the pid of every run in "pids" beside it, and
// its kind in "runs", and acts by the kind of run its arguments ask for.
class FakeFfmpeg {
 public:
  explicit FakeFfmpeg(const FakeScript& script) : path_(dir_.path() / "ffmpeg") {
    std::ofstream(path_) << "#!/bin/sh\n"
                         << "here=\"$(dirname \"$0\")\"\n"
                         << "echo $$ >> \"$here/pids\"\n"
                         << "case \"$*\" in\n"
                         << "  *-progress*)\n"
                         << "echo scan >> \"$here/runs\"\n"
                         << script.scan << "\n  ;;\n"
                         << "  *f32le*)\n"
                         << "echo decode >> \"$here/runs\"\n"
                         << script.decode << "\n  ;;\n"
                         << "  *)\n"
                         << "echo probe >> \"$here/runs\"\n"
                         << script.probe << "\n  ;;\n"
                         << "esac\n";
    fs::permissions(path_, fs::perms::owner_all);
    env_.emplace("VELMORANTE_FFMPEG", path_.string());
  }
  const fs::path& path() const { return path_; }
  const fs::path& dir() const { return dir_.path(); }
  fs::path input() const { return dir_.path() / "input.wav"; }
  // Every pid the script and its helpers noted, in order.
  std::vector<int> pids() const {
    std::ifstream in(dir_.path() / "pids");
    std::vector<int> out;
    for (int pid; in >> pid;) out.push_back(pid);
    return out;
  }
  // The kind of every run that got as far as its script ("probe", "scan", "decode").
  std::vector<std::string> runs() const {
    std::ifstream in(dir_.path() / "runs");
    std::vector<std::string> out;
    for (std::string kind; in >> kind;) out.push_back(kind);
    return out;
  }
  bool exists(const char* name) const { return fs::exists(dir_.path() / name); }

 private:
  TempDir dir_;
  fs::path path_;
  std::optional<ScopedEnv> env_;
};

void expect_all_gone(const std::vector<int>& pids) {
  for (int pid : pids) EXPECT_TRUE(wait_until([&] { return process_gone(pid); })) << "process " << pid << " lives on";
}

TEST(FakeFfmpeg, AHungProbeMeetsItsTimeLimit) {
  FakeFfmpeg fake({.probe = "sleep 1000 & echo $! >> \"$(dirname \"$0\")/pids\"; wait"});
  auto streams = probe_media(fake.path(), fake.input(), {}, {.probe = std::chrono::milliseconds(200)});
  ASSERT_FALSE(streams);
  EXPECT_EQ(streams.error().debug_text(), "DecodeFailed(probe timed out after 0.2 s)");
  expect_all_gone(fake.pids());
}

TEST(FakeFfmpeg, AHungScanMeetsItsLimitAndDecodingGoesOnWithoutIt) {
  // The decode outlasts the scan's limit.
  FakeFfmpeg fake({.scan = "exec sleep 1000", .decode = std::string("sleep 1; ") + kTwoSamples});
  FfmpegTimeLimits limits{.scan_base = std::chrono::milliseconds(200)};
  auto seconds = scan_media_duration(fake.path(), fake.input(), {}, limits);
  ASSERT_FALSE(seconds);
  EXPECT_TRUE(seconds.error().detail.starts_with("scan timed out after")) << seconds.error().detail;

  ProgressLog progress;
  auto audio = decode_media_to_pcm(fake.input(), progress.sink(), limits);
  ASSERT_TRUE(audio) << audio.error().debug_text();
  EXPECT_EQ(audio->samples, (std::vector<float>{1.0f, 0.5f}));
  // Without a duration nothing is known until the end.
  ASSERT_FALSE(progress.values.empty());
  EXPECT_EQ(progress.values.back(), 100);
  EXPECT_TRUE(std::all_of(progress.values.begin(), progress.values.end() - 1, [](int v) { return v == 0; }));
  expect_all_gone(fake.pids());
}

TEST(FakeFfmpeg, ScanReadsTheLastProgressTime) {
  struct Case {
    const char* scan;
    std::string result;
  } cases[] = {
      {"echo out_time_us=1000000; echo out_time_us=3000000; echo progress=end", "3.000000"},
      {"echo out_time_us=3000000; echo out_time_us=N/A", "DecodeFailed(missing out_time_us)"},
      {"echo 'Invalid data found when processing input' >&2; exit 1",
       "DecodeFailed(Invalid data found when processing input)"},
  };
  for (const auto& c : cases) {
    FakeFfmpeg fake({.scan = c.scan});
    auto seconds = scan_media_duration(fake.path(), fake.input());
    EXPECT_EQ(seconds ? std::to_string(*seconds) : seconds.error().debug_text(), c.result) << c.scan;
  }
}

TEST(FakeFfmpeg, ReceiverLeavingDuringEachPhaseKillsThatPhasesFfmpeg) {
  // The hanging run notes its own pid in "hung" and starts a helper that notes its pid too.
  const std::string hang =
      "echo $$ > \"$here/hung.tmp\"; mv \"$here/hung.tmp\" \"$here/hung\"; "
      "sleep 1000 & echo $! >> \"$here/pids\"; wait";
  const std::string samples_then_hang = std::string(kTwoSamples) + "; " + hang;
  struct Case {
    const char* phase;
    FakeScript script;
  } cases[] = {
      {"probe", {.probe = hang}},
      {"scan", {.scan = hang, .decode = std::string(kTwoSamples) + "; exec sleep 1000"}},
      {"decode", {.decode = samples_then_hang}},
  };
  for (const auto& c : cases) {
    FakeFfmpeg fake(c.script);
    // The receiver goes away once the hanging run is under way.
    auto audio = decode_media_to_pcm(fake.input(), [&](std::uint8_t) { return !fake.exists("hung"); });
    ASSERT_FALSE(audio) << c.phase;
    EXPECT_EQ(audio.error().kind, MediaDecodeErrorKind::Cancelled) << c.phase;
    // The hanging script itself was reaped by us: not even a zombie is left.
    std::ifstream hung(fake.dir() / "hung");
    int pid = 0;
    ASSERT_TRUE(hung >> pid) << c.phase;
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << c.phase;
    expect_all_gone(fake.pids());
  }
}

TEST(FakeFfmpeg, AReceiverGoneStartsNoFurtherFfmpeg) {
  {
    // Gone from the start: nothing runs.
    FakeFfmpeg fake({});
    auto audio = decode_media_to_pcm(fake.input(), [](std::uint8_t) { return false; });
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().kind, MediaDecodeErrorKind::Cancelled);
    EXPECT_TRUE(fake.runs().empty());
  }
  {
    // Gone once the probe has answered: the scan, which starts only then, never runs.
    FakeFfmpeg fake({.probe = FakeScript{}.probe + "; touch \"$here/probed\"",
                     .decode = std::string(kTwoSamples) + "; exec sleep 1000"});
    auto audio = decode_media_to_pcm(fake.input(), [&](std::uint8_t) { return !fake.exists("probed"); });
    ASSERT_FALSE(audio);
    EXPECT_EQ(audio.error().kind, MediaDecodeErrorKind::Cancelled);
    const auto runs = fake.runs();
    EXPECT_EQ(std::count(runs.begin(), runs.end(), "scan"), 0);
    expect_all_gone(fake.pids());
  }
}

TEST(FakeFfmpeg, TheDurationIsUsedWhenItArrivesAndNotWaitedFor) {
  {
    // A scan that hangs well within its limit does not hold up a decode that has ended.
    FakeFfmpeg fake({.scan = "exec sleep 1000"});
    const auto started = std::chrono::steady_clock::now();
    auto audio = decode_media_to_pcm(fake.input(), {});
    ASSERT_TRUE(audio) << audio.error().debug_text();
    EXPECT_EQ(audio->samples, (std::vector<float>{1.0f, 0.5f}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));  // the limit is 60 s
    expect_all_gone(fake.pids());
  }
  {
    // A duration of one second (64,000 bytes) arrives while half of the samples have been read:
    // progress shows the half at once. The second half comes once a progress between 0 and 100
    // has been seen, or after five seconds, when the assertion below fails.
    const std::string half = "head -c 32000 /dev/zero";
    FakeFfmpeg fake(
        {.decode = half + "; for i in $(seq 500); do [ -e \"$here/midway\" ] && break; sleep 0.01; done; " + half});
    std::vector<int> values;
    auto audio = decode_media_to_pcm(fake.input(), [&](std::uint8_t p) {
      values.push_back(p);
      if (p > 0 && p < 100) std::ofstream(fake.dir() / "midway") << p;
      return true;
    });
    ASSERT_TRUE(audio) << audio.error().debug_text();
    EXPECT_EQ(audio->samples.size(), 16'000u);
    EXPECT_NE(std::find(values.begin(), values.end(), 50), values.end()) << ::testing::PrintToString(values);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.back(), 100);
  }
}

TEST(FakeFfmpeg, FfmpegDiesWithAProgramKilledMidDecode) {
  FakeFfmpeg fake({.decode = std::string(kTwoSamples) + "; exec sleep 1000"});
  auto program = ChildProcess::spawn(BREVO_DECODE_UNTIL_KILLED, {fake.input().string()}, {});
  ASSERT_TRUE(program) << program.error();
  // Probe, decode and scan: the decode run hangs.
  ASSERT_TRUE(wait_until([&] { return fake.pids().size() == 3; }));
  ASSERT_EQ(::kill(program->pid(), SIGKILL), 0);
  ASSERT_TRUE(program->wait());
  // Nothing of ours is left to kill it: the system does, because its parent died.
  expect_all_gone(fake.pids());
}

TEST(FakeFfmpeg, OutputAndExitStatusDecideTheResult) {
  const std::string long_stderr = "printf '%0700d' 0 >&2";
  struct Case {
    const char* name;
    std::string decode;
    std::string result;  // samples joined, or the error
  } cases[] = {
      {"stray trailing bytes are dropped", std::string(kTwoSamples) + R"(; printf '\001\002\003')", "1 0.5"},
      {"output split inside a sample", R"(printf '\000\000'; sleep 0.05; printf '\200\077\000\000\000\077')", "1 0.5"},
      {"warnings with a success are kept", std::string(kTwoSamples) + R"(; printf '  \377 odd\nwarning  ' >&2)",
       "1 0.5"},
      {"no samples", "exit 0", "EmptyAudio"},
      {"no whole sample", R"(printf '\001\002\003')", "EmptyAudio"},
      {"a failure carries its status and stderr", std::string(kTwoSamples) + "; echo broken >&2; exit 3",
       "DecodeFailed(status=exit status: 3 stderr=broken)"},
      {"stderr is cut to 500 characters", long_stderr + "; exit 1",
       "DecodeFailed(status=exit status: 1 stderr=" + std::string(500, '0') + ")"},
      {"a killed ffmpeg", "kill -9 $$", "DecodeFailed(status=signal: 9 (SIGKILL) stderr=)"},
  };
  for (const auto& c : cases) {
    FakeFfmpeg fake({.decode = c.decode});
    auto audio = decode_media_to_pcm(fake.input(), {});
    std::string result;
    if (audio) {
      std::ostringstream joined;
      for (std::size_t i = 0; i < audio->samples.size(); ++i) joined << (i ? " " : "") << audio->samples[i];
      result = joined.str();
    } else {
      result = audio.error().debug_text();
    }
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST(FakeFfmpeg, ProbeResultsReachTheDecoder) {
  struct Case {
    const char* probe;
    std::string result;
  } cases[] = {
      {"echo '  Stream #0:0: Video: h264' >&2", "NoAudioTrack"},
      {"echo 'input.wav: Invalid data found when processing input' >&2; exit 1",
       "DecodeFailed(input.wav: Invalid data found when processing input)"},
  };
  for (const auto& c : cases) {
    // The probe's answer wins over a decode run that succeeds, or that is still going.
    for (const std::string& decode : {std::string(kTwoSamples), std::string(kTwoSamples) + "; exec sleep 1000"}) {
      FakeFfmpeg fake({.probe = c.probe, .decode = decode});
      auto audio = decode_media_to_pcm(fake.input(), {});
      ASSERT_FALSE(audio) << c.probe;
      EXPECT_EQ(audio.error().debug_text(), c.result) << c.probe;
      expect_all_gone(fake.pids());
    }
  }
}

TEST(FakeFfmpeg, TheDecodeRunGetsTheFileAndTheMixItNeeds) {
  // The decode run writes its arguments, one a line, beside the script. Only the mix gives the
  // two samples: a plain run (started before the probe has answered) gives another one.
  const std::string record =
      "for a in \"$@\"; do echo \"$a\"; done > \"$here/args\"; "
      "case \"$*\" in *filter_complex*) " +
      std::string(kTwoSamples) + ";; *) printf '\\000\\000\\000\\100';; esac";
  // Slow enough that the plain run's sample has been read before it answers.
  const std::string two_streams =
      "sleep 0.3\n"
      "echo '  Duration: 00:00:01.00, start: 1.000000' >&2\n"
      "echo '  Stream #0:1(eng): Audio: aac, start 1.000000' >&2\n"
      "echo '  Stream #0:2(eng): Audio: aac, start 1.250000' >&2";
  FakeFfmpeg fake({.probe = two_streams, .decode = record});
  auto audio = decode_media_to_pcm(fake.input(), {});
  ASSERT_TRUE(audio) << audio.error().debug_text();
  EXPECT_EQ(audio->samples, (std::vector<float>{1.0f, 0.5f}));
  expect_all_gone(fake.pids());
  std::ifstream in(fake.dir() / "args");
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  const std::vector<std::string> expected{
      "-hide_banner",
      "-nostdin",
      "-loglevel",
      "error",
      "-threads",
      "1",
      "-i",
      "file:" + fake.input().string(),
      "-filter_complex_threads",
      "1",
      "-filter_complex",
      "[0:1]aresample=async=1:first_pts=0[a1];[0:2]adelay=250.000:all=1[a2];[a1][a2]"
      "amix=inputs=2:normalize=0:duration=longest",
      "-ac",
      "1",
      "-ar",
      "16000",
      "-f",
      "f32le",
      "-flush_packets",
      "0",
      "pipe:1"};
  EXPECT_EQ(args, expected);
}

TEST(FakeFfmpeg, FailuresAndOddOutputAreLogged) {
  TempDir logs;
  ASSERT_TRUE(log::install_file_sink({.dir = logs.path(), .app_name = "media"}));
  {
    FakeFfmpeg fake({.decode = std::string(kTwoSamples) + "; echo 'late packet' >&2"});
    ASSERT_TRUE(decode_media_to_pcm(fake.input(), {}));
    fs::permissions(fake.path(), fs::perms::owner_read | fs::perms::owner_write);  // no longer startable
    EXPECT_EQ(decode_media_to_pcm(fake.input(), {}).error().debug_text(),
              "FfmpegMissing(spawn failed: Permission denied)");
  }
  log::flush();
  std::ifstream in(logs.path() / "media.log");
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  EXPECT_NE(text.find("[WARN][velmorante_lib::task::media_decoder] [task][media_decoder] decoded with errors "
                      "stderr=late packet"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[ERROR][velmorante_lib::task::media_decoder::ffmpeg] [task][media_decoder] ffmpeg unavailable "
                      "detail=spawn failed: Permission denied"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace brevo::task
