// Media reading with the real ffmpeg on files made at test time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "task/media/media_decode.h"
#include "tests/support/media_fixtures.h"
#include "tests/task/media/media_test_support.h"

namespace brevo::task {
namespace {

namespace fs = std::filesystem;
using testing::ProgressLog;
using testing::ScopedEnv;
using testing::TempDir;
namespace fx = testing_support;

// Looked up once with the override unset, then kept, so later changes to the environment inside a
// test do not alter it. SetUp makes the first call, before a test body can narrow PATH. An empty
// path means that no ffmpeg was found.
const fs::path& system_ffmpeg() {
  static const fs::path path = [] {
    ScopedEnv none("VELMORANTE_FFMPEG", std::nullopt);
    auto found = resolve_ffmpeg_path();
    return found ? *found : fs::path();
  }();
  return path;
}

// What ffmpeg writes for the plain decode, read from a file in one go.
std::vector<float> reference_samples(const fs::path& input, const fs::path& dir) {
  // The same name serves every input, and -y lets ffmpeg overwrite the result of the call before.
  const fs::path out = dir / "reference.f32";
  // The options ask for headerless 32-bit floats, one channel at 16 kHz, which is the form the
  // decode returns, so both lists can be compared sample by sample.
  auto ran = fx::run_tool({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i",
                           "file:" + fs::absolute(input).string(), "-vn", "-ac", "1", "-ar", "16000", "-f", "f32le",
                           "file:" + out.string()});
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed run is recorded
  // here and the function carries on.
  EXPECT_TRUE(ran) << ran.error();
  std::ifstream in(out, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

class MediaDecode : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests can use the path
  // without checking it again.
  void SetUp() override { ASSERT_FALSE(system_ffmpeg().empty()) << "ffmpeg is not installed"; }
  TempDir dir_;
};

TEST_F(MediaDecode, FfmpegLocation) {
  {
    ScopedEnv set("VELMORANTE_FFMPEG", system_ffmpeg().string());
    EXPECT_EQ(resolve_ffmpeg_path(), system_ffmpeg());
  }
  // An override that is set is final: neither a folder nor a missing file makes the lookup fall
  // back to another ffmpeg.
  for (const auto& bad : {dir_.path().string(), (dir_.path() / "missing").string()}) {
    ScopedEnv set("VELMORANTE_FFMPEG", bad);
    auto found = resolve_ffmpeg_path();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind, MediaDecodeErrorKind::FfmpegMissing);
    EXPECT_EQ(found.error().detail, "path=" + bad);
    // Decoding answers the same error before anything runs.
    EXPECT_EQ(decode_media_to_pcm(dir_.path() / "any.wav", {}).error().debug_text(), "FfmpegMissing(path=" + bad + ")");
  }
  {
    // Not beside the test program and not on PATH.
    ScopedEnv none("VELMORANTE_FFMPEG", std::nullopt);
    ScopedEnv path("PATH", dir_.path().string());
    auto found = resolve_ffmpeg_path();
    ASSERT_FALSE(found);
    // Only the two ends of the detail are fixed; the folder between them is left open.
    EXPECT_TRUE(found.error().detail.starts_with("path=")) << found.error().detail;
    EXPECT_TRUE(found.error().detail.ends_with("/ffmpeg")) << found.error().detail;
  }
}

TEST_F(MediaDecode, ProbeListsTheAudioStreamsOrSaysWhyNot) {
  auto wav = fx::make_speech_wav(dir_.path());
  auto video = fx::make_two_track_video(dir_.path());
  auto silent = fx::make_video_without_audio(dir_.path());
  auto text = fx::make_text_named_mp3(dir_.path());
  ASSERT_TRUE(wav && video && silent && text);

  auto wav_streams = probe_media(system_ffmpeg(), *wav);
  ASSERT_TRUE(wav_streams) << wav_streams.error().debug_text();
  ASSERT_EQ(wav_streams->size(), 1u);
  EXPECT_EQ(wav_streams->front().index, 0u);

  auto video_streams = probe_media(system_ffmpeg(), *video);
  ASSERT_TRUE(video_streams) << video_streams.error().debug_text();
  ASSERT_EQ(video_streams->size(), 2u);
  // The index counts all streams of the file, not just the audio ones, so the two tracks are 1 and
  // 2. The mix filter needs the same numbers for its [0:1] and [0:2] inputs.
  EXPECT_EQ((*video_streams)[0].index, 1u);
  EXPECT_EQ((*video_streams)[1].index, 2u);

  EXPECT_EQ(probe_media(system_ffmpeg(), *silent).error().kind, MediaDecodeErrorKind::NoAudioTrack);

  auto not_audio = probe_media(system_ffmpeg(), *text);
  ASSERT_FALSE(not_audio);
  EXPECT_EQ(not_audio.error().kind, MediaDecodeErrorKind::DecodeFailed);
  // ffmpeg's own message, which names the input.
  EXPECT_NE(not_audio.error().detail.find(text->filename().string() + ": "), std::string::npos)
      << not_audio.error().detail;

  auto missing = probe_media(system_ffmpeg(), dir_.path() / "missing.wav");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().detail.find("No such file"), std::string::npos) << missing.error().detail;
}

TEST_F(MediaDecode, ScanMeasuresTheWholeFile) {
  auto tone = fx::make_tone(dir_.path(), 2.5, 44100, 2, "tone.flac");
  ASSERT_TRUE(tone) << tone.error();
  auto seconds = scan_media_duration(system_ffmpeg(), *tone);
  ASSERT_TRUE(seconds) << seconds.error().debug_text();
  // Packets are copied, not decoded: the last one's start time is what the scan sees.
  EXPECT_NEAR(*seconds, 2.5, 0.15);

  auto text = fx::make_text_named_mp3(dir_.path());
  // The scan is called here without a probe before it, so it has to report an unreadable file
  // itself and not return a length of 0.
  auto failed = scan_media_duration(system_ffmpeg(), *text);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, MediaDecodeErrorKind::DecodeFailed);
  EXPECT_FALSE(failed.error().detail.empty());
}

TEST_F(MediaDecode, SamplesEqualFfmpegsOwnOutputWithProgressUpToOneHundred) {
  auto wav = fx::make_speech_wav(dir_.path(), "the quick brown fox jumps over the lazy dog, twice over");
  ASSERT_TRUE(wav) << wav.error();
  // FLAC's decoder splits its work over threads when let; the decode runs it on one.
  auto flac = fx::make_stereo_flac(dir_.path(), *wav);
  auto mp3 = fx::make_mp3(dir_.path(), *wav);
  ASSERT_TRUE(flac && mp3);
  for (const auto& file : {*wav, *flac, *mp3}) {
    ProgressLog progress;
    auto audio = decode_media_to_pcm(file, progress.sink());
    ASSERT_TRUE(audio) << file << ": " << audio.error().debug_text();
    EXPECT_EQ(audio->sample_rate, 16000u);
    EXPECT_EQ(audio->channels, 1u);
    // Exact equality with no tolerance, so one lost, shifted or differently resampled value fails.
    // It can hold because a single stream with offset 0 is decoded without a mix filter, just like
    // the reference.
    EXPECT_EQ(audio->samples, reference_samples(file, dir_.path())) << file;

    // This has to be fatal, as front() and back() below need a list that is not empty. Together
    // the checks promise a receiver that progress starts at 0, does not go back, and reports 100
    // once, at the end.
    ASSERT_GE(progress.values.size(), 2u);
    EXPECT_EQ(progress.values.front(), 0);
    EXPECT_EQ(progress.values.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
    EXPECT_EQ(std::count(progress.values.begin(), progress.values.end(), 100), 1);
  }
}

TEST_F(MediaDecode, EveryFormatBecomesSixteenKilohertzMono) {
  auto wav = fx::make_speech_wav(dir_.path());
  ASSERT_TRUE(wav) << wav.error();
  auto flac = fx::make_stereo_flac(dir_.path(), *wav);
  auto mp3 = fx::make_mp3(dir_.path(), *wav);
  ASSERT_TRUE(flac && mp3);
  auto reference = decode_media_to_pcm(*wav, {});
  ASSERT_TRUE(reference) << reference.error().debug_text();
  // The decoded WAV is the yardstick, so the test need not know how long the speech lasts.
  const double seconds = transcribe::audio_duration_seconds(*reference);
  for (const auto& file : {*flac, *mp3}) {
    auto audio = decode_media_to_pcm(file, {});
    ASSERT_TRUE(audio) << file << ": " << audio.error().debug_text();
    EXPECT_EQ(audio->sample_rate, 16000u);
    EXPECT_EQ(audio->channels, 1u);
    // MP3 adds its encoder's padding; the length is the speech's, give or take a frame.
    EXPECT_NEAR(transcribe::audio_duration_seconds(*audio), seconds, 0.1) << file;
  }
}

TEST_F(MediaDecode, TwoTracksAreMixedAndLastAsLongAsTheLaterOne) {
  // Track 1: a tone over [0, 1) s; track 2: another over [1.5, 3) s.
  auto video = fx::make_two_track_video(dir_.path());
  ASSERT_TRUE(video) << video.error();
  auto audio = decode_media_to_pcm(*video, {});
  ASSERT_TRUE(audio) << audio.error().debug_text();
  // A mix that ended with the first track would last about 1 s, and one that ignored the second
  // track's late start about 1.5 s.
  EXPECT_NEAR(transcribe::audio_duration_seconds(*audio), 3.0, 0.1);

  // Seconds become sample indexes at 16000 per second, so 1.8 to 2.8 reads roughly indexes 28800
  // to 44800. The start must be below the end, or the division fails, and the end must lie within
  // the decoded audio.
  auto rms = [&](double from, double to) {
    double sum = 0;
    const auto a = static_cast<std::size_t>(from * 16000), b = static_cast<std::size_t>(to * 16000);
    for (std::size_t i = a; i < b; ++i) sum += audio->samples[i] * audio->samples[i];
    return std::sqrt(sum / static_cast<double>(b - a));
  };
  // The tones have an amplitude of 1/8 (an RMS of 0.088).
  EXPECT_GT(rms(0.2, 0.8), 0.05);  // the first track
  EXPECT_LT(rms(1.1, 1.4), 0.01);  // the gap before the second track starts
  // If mixing halved each input, the RMS would drop to about 0.044 and miss the 0.05 limit, so
  // these checks also show that the levels are kept.
  EXPECT_GT(rms(1.8, 2.8), 0.05);  // the second track, in its place
}

TEST_F(MediaDecode, NamesThatLookLikeOptionsOrAddressesAreFiles) {
  auto wav = fx::make_speech_wav(dir_.path());
  ASSERT_TRUE(wav) << wav.error();
  const fs::path cwd = fs::current_path();
  // The names have to be passed without a folder in front, or none of them would begin with a dash
  // or something like a protocol. As a protocol, pipe:0 would mean standard input.
  fs::current_path(dir_.path());
  for (const char* name : {"-x.wav", "http:example.wav", "pipe:0"}) {
    fs::copy_file(*wav, dir_.path() / name);
    auto audio = decode_media_to_pcm(name, {});  // relative, as a caller might pass it
    // Not fatal on purpose: leaving the test here would skip the line that restores the working
    // folder.
    EXPECT_TRUE(audio) << name << ": " << audio.error().debug_text();
  }
  // The working folder belongs to the whole process, so it is put back before dir_ is removed and
  // other tests run.
  fs::current_path(cwd);
}

TEST_F(MediaDecode, FailuresCarryTheirKind) {
  auto silent = fx::make_video_without_audio(dir_.path());
  auto text = fx::make_text_named_mp3(dir_.path());
  ASSERT_TRUE(silent && text);
  // The decode passes on the same kinds that the probe gives for these files. A missing input is
  // DecodeFailed; FfmpegMissing is about the program itself.
  EXPECT_EQ(decode_media_to_pcm(*silent, {}).error().kind, MediaDecodeErrorKind::NoAudioTrack);
  EXPECT_EQ(decode_media_to_pcm(*text, {}).error().kind, MediaDecodeErrorKind::DecodeFailed);
  EXPECT_EQ(decode_media_to_pcm(dir_.path() / "missing.wav", {}).error().kind, MediaDecodeErrorKind::DecodeFailed);
}

TEST_F(MediaDecode, AReceiverThatLeavesCancelsTheDecoding) {
  auto tone = fx::make_tone(dir_.path(), 30, 44100, 2, "tone.flac");
  ASSERT_TRUE(tone) << tone.error();
  int calls = 0;
  // Returns true for the first two calls and false on the third. The tone must be long enough for
  // a third call to come, otherwise the decode would finish and the check below would fail.
  auto audio = decode_media_to_pcm(*tone, [&](std::uint8_t) { return ++calls < 3; });
  ASSERT_FALSE(audio);
  EXPECT_EQ(audio.error().kind, MediaDecodeErrorKind::Cancelled);
}

}  // namespace
}  // namespace brevo::task
