// Media decoding, each figure beside a reference in the same run:
//   - throughput: decode_media_to_pcm (probe, scan and decode) against ffmpeg alone writing the
//     same 16 kHz mono float samples to /dev/null, on a 44.1 kHz stereo FLAC, MP3 and WAV; the
//     two alternate over the rounds and each round gives one ratio (min / median / max printed);
//     the processor time of both (all their processes) is printed beside, per round alike;
//   - peak memory (VmHWM) of a fresh process decoding the FLAC, against the size of its samples.
// The inputs are made at run time with ffmpeg. Usage: task_media_bench [minutes, default 20]
// [rounds, default 5]. The aim holds on two cores too: taskset -c 0,1 task_media_bench.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/paired_timing.h"
#include "task/media/child_process.h"
#include "task/media/media_decode.h"
#include "tests/support/media_fixtures.h"

namespace {

namespace fs = std::filesystem;
using brevo::bench::spread_text;
using brevo::task::ChildProcess;

std::uint64_t status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key)) return std::strtoull(line.c_str() + std::string_view(key).size(), nullptr, 10);
  }
  return 0;
}

// ffmpeg alone: the same decode as a task's, its samples thrown away.
double ffmpeg_alone(const fs::path& ffmpeg, const fs::path& input) {
  return brevo::bench::wall_seconds([&] {
    auto child = ChildProcess::spawn(
        ffmpeg,
        {"-hide_banner", "-nostdin", "-loglevel", "error", "-i", "file:" + fs::absolute(input).string(), "-vn", "-ac",
         "1", "-ar", "16000", "-f", "f32le", "-y", "/dev/null"},
        {.stdout_to = ChildProcess::Output::Null, .stderr_to = ChildProcess::Output::Null});
    if (!child || !child->wait()) std::fprintf(stderr, "ffmpeg alone failed\n");
  });
}

// Processor time of this process and of its reaped children, user and system, in seconds.
double cpu_seconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    for (const timeval& t : {usage.ru_utime, usage.ru_stime}) {
      total += static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    }
  }
  return total;
}

void throughput(const fs::path& ffmpeg, const fs::path& input, const char* label, int rounds) {
  double audio_seconds = 0;
  // Beside each wall time, the processor time the command took (all its processes): on a busy
  // machine it shows what the command asks of the cores, which the wall time alone hides.
  std::vector<double> cpu[2];
  auto with_cpu = [&](int i, auto&& command) {
    const double before = cpu_seconds();
    const double wall = command();
    cpu[i].push_back(cpu_seconds() - before);
    return wall;
  };
  const auto times = brevo::bench::alternate(
      rounds, {[&] { return with_cpu(0, [&] { return ffmpeg_alone(ffmpeg, input); }); },
               [&] {
                 return with_cpu(1, [&] {
                   return brevo::bench::wall_seconds([&] {
                     auto audio = brevo::task::decode_media_to_pcm(input, {});
                     if (!audio) {
                       std::fprintf(stderr, "decode failed: %s\n", audio.error().debug_text().c_str());
                       std::exit(1);
                     }
                     audio_seconds = static_cast<double>(audio->samples.size()) / 16000.0;
                   });
                 });
               }});
  std::printf(
      "%-22s audio %5.0f s, %zu rounds (min / median / max) | ffmpeg alone %s s | decode_media_to_pcm %s s | "
      "ratio to ffmpeg alone %s  [aim: at most 1.05]\n"
      "%-22s processor time | ffmpeg alone %s s | decode_media_to_pcm %s s | ratio %s\n",
      label, audio_seconds, times[0].size(), spread_text(times[0]).c_str(), spread_text(times[1]).c_str(),
      spread_text(brevo::bench::ratios(times[1], times[0]), 3).c_str(), "", spread_text(cpu[0]).c_str(),
      spread_text(cpu[1]).c_str(), spread_text(brevo::bench::ratios(cpu[1], cpu[0]), 3).c_str());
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
  const double minutes = argc > 1 ? std::atof(argv[1]) : 20.0;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : brevo::bench::kMinRounds;
  auto ffmpeg = brevo::task::resolve_ffmpeg_path();
  if (!ffmpeg) {
    std::fprintf(stderr, "no ffmpeg: %s\n", ffmpeg.error().debug_text().c_str());
    return 1;
  }
  char pattern[] = "/tmp/brevo_media_bench_XXXXXX";
  const fs::path dir = ::mkdtemp(pattern);
  const std::string seconds = std::to_string(static_cast<int>(minutes * 60));
  struct Input {
    const char* label;
    const char* name;
    std::vector<std::string> codec;
  } inputs[] = {
      {"FLAC 44.1 kHz stereo", "long.flac", {"-c:a", "flac", "-compression_level", "0"}},
      {"MP3 128 kbit/s stereo", "long.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
      {"WAV 44.1 kHz stereo", "long.wav", {"-c:a", "pcm_s16le"}},
  };
  std::printf("making %s s of 44.1 kHz stereo FLAC, MP3 and WAV in %s ...\n", seconds.c_str(), dir.c_str());
  for (const auto& input : inputs) {
    std::vector<std::string> args{"ffmpeg",   "-hide_banner",
                                  "-nostdin", "-loglevel",
                                  "error",    "-y",
                                  "-f",       "lavfi",
                                  "-i",       "sine=frequency=440:sample_rate=44100:duration=" + seconds,
                                  "-ac",      "2"};
    args.insert(args.end(), input.codec.begin(), input.codec.end());
    args.push_back("file:" + (dir / input.name).string());
    if (auto made = brevo::testing_support::run_tool(args); !made) {
      std::fprintf(stderr, "%s\n", made.error().c_str());
      return 1;
    }
  }
  for (const auto& input : inputs) throughput(*ffmpeg, dir / input.name, input.label, rounds);
  peak_memory(dir / inputs[0].name);
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
