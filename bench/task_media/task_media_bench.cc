// Media decoding, each figure beside a reference in the same run:
//   - throughput: decode_media_to_pcm (probe, scan and decode) against ffmpeg alone writing the
//     same 16 kHz mono float samples to /dev/null, on a 44.1 kHz stereo FLAC and an MP3;
//   - peak memory (VmHWM) of a fresh process decoding the FLAC, against the size of its samples.
// The inputs are made at run time with ffmpeg. Usage: task_media_bench [minutes, default 60]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "task/media/child_process.h"
#include "task/media/media_decode.h"
#include "tests/support/media_fixtures.h"

namespace {

namespace fs = std::filesystem;
using brevo::task::ChildProcess;
using Clock = std::chrono::steady_clock;

template <class F>
double seconds_of(F&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key)) return std::strtoull(line.c_str() + std::string_view(key).size(), nullptr, 10);
  }
  return 0;
}

// ffmpeg alone: the same decode as a task's, its samples thrown away.
double ffmpeg_alone(const fs::path& ffmpeg, const fs::path& input) {
  return seconds_of([&] {
    auto child = ChildProcess::spawn(
        ffmpeg,
        {"-hide_banner", "-nostdin", "-loglevel", "error", "-i", "file:" + fs::absolute(input).string(), "-vn", "-ac",
         "1", "-ar", "16000", "-f", "f32le", "-y", "/dev/null"},
        {.stdout_to = ChildProcess::Output::Null, .stderr_to = ChildProcess::Output::Null});
    if (!child || !child->wait()) std::fprintf(stderr, "ffmpeg alone failed\n");
  });
}

void throughput(const fs::path& ffmpeg, const fs::path& input, const char* label) {
  double alone = 1e300, ours = 1e300, before = 1e300;
  double audio_seconds = 0;
  for (int round = 0; round < 2; ++round) {
    alone = std::min(alone, ffmpeg_alone(ffmpeg, input));
    before = std::min(before, seconds_of([&] {
                        (void)brevo::task::probe_media(ffmpeg, input);
                        (void)brevo::task::scan_media_duration(ffmpeg, input);
                      }));
    ours = std::min(ours, seconds_of([&] {
                      auto audio = brevo::task::decode_media_to_pcm(input, {});
                      if (!audio) {
                        std::fprintf(stderr, "decode failed: %s\n", audio.error().debug_text().c_str());
                        std::exit(1);
                      }
                      audio_seconds = static_cast<double>(audio->samples.size()) / 16000.0;
                    }));
  }
  std::printf(
      "%-28s audio %7.0f s | ffmpeg alone %6.2f s | decode_media_to_pcm %6.2f s (probe+scan %5.2f s) | "
      "ratio %.2fx overall, %.2fx for the decode run\n",
      label, audio_seconds, alone, ours, before, alone / ours, alone / std::max(ours - before, 1e-9));
}

// Run in a fresh process so that nothing earlier in the benchmark raises the high-water mark.
int peak_child(const fs::path& input) {
  const std::uint64_t start_kib = status_kib("VmHWM:");
  auto audio = brevo::task::decode_media_to_pcm(input, {});
  if (!audio) return 1;
  std::printf("%llu %llu %zu %zu\n", static_cast<unsigned long long>(start_kib),
              static_cast<unsigned long long>(status_kib("VmHWM:")), audio->samples.size(), audio->samples.capacity());
  return 0;
}

void peak_memory(const fs::path& input) {
  auto child =
      ChildProcess::spawn("/proc/self/exe", {"--peak", input.string()}, {.stderr_to = ChildProcess::Output::Null});
  if (!child) return;
  std::string out;
  char buffer[256];
  for (ssize_t got; (got = ::read(child->stdout_fd(), buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  (void)child->wait();
  unsigned long long start_kib = 0, peak_kib = 0;
  std::size_t samples = 0, capacity = 0;
  if (std::sscanf(out.c_str(), "%llu %llu %zu %zu", &start_kib, &peak_kib, &samples, &capacity) != 4) {
    std::fprintf(stderr, "peak run failed\n");
    return;
  }
  const double sample_mb = static_cast<double>(samples) * 4 / 1e6;
  std::printf(
      "peak memory: %zu samples (%.1f MB, capacity %.1f MB) | VmHWM %.1f MB (%.1f MB at start) | "
      "%.2fx the samples (aim < 2x)\n",
      samples, sample_mb, static_cast<double>(capacity) * 4 / 1e6, static_cast<double>(peak_kib) * 1.024e-3,
      static_cast<double>(start_kib) * 1.024e-3, static_cast<double>(peak_kib) * 1.024e-3 / sample_mb);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peak") return peak_child(argv[2]);
  const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
  auto ffmpeg = brevo::task::resolve_ffmpeg_path();
  if (!ffmpeg) {
    std::fprintf(stderr, "no ffmpeg: %s\n", ffmpeg.error().debug_text().c_str());
    return 1;
  }
  char pattern[] = "/tmp/brevo_media_bench_XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const std::string seconds = std::to_string(static_cast<int>(minutes * 60));
  const fs::path flac = dir / "long.flac";
  const fs::path mp3 = dir / "short.mp3";
  std::printf("making %s s of 44.1 kHz stereo FLAC and %d s of MP3 in %s ...\n", seconds.c_str(),
              std::min(600, static_cast<int>(minutes * 60)), dir.c_str());
  auto made =
      brevo::testing_support::run_tool({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                                        "-i", "sine=frequency=440:sample_rate=44100:duration=" + seconds, "-ac", "2",
                                        "-c:a", "flac", "-compression_level", "0", "file:" + flac.string()});
  auto made_mp3 = brevo::testing_support::run_tool(
      {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(std::min(600, static_cast<int>(minutes * 60))),
       "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "file:" + mp3.string()});
  if (!made || !made_mp3) {
    std::fprintf(stderr, "%s\n", (!made ? made.error() : made_mp3.error()).c_str());
    return 1;
  }
  throughput(*ffmpeg, flac, "FLAC 44.1 kHz stereo");
  throughput(*ffmpeg, mp3, "MP3 128 kbit/s stereo");
  peak_memory(flac);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
