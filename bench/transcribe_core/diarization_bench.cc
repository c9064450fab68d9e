// diarization_bench [--embeddings-only | --clustering-only | --windows N]
// Prints clustering time against the number of windows (100 … 20000), the peak memory of the
// clustering at 20000 windows next to what a dense n×n matrix would need, and the embedding
// throughput of the stand-in CAM++ model.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "bench/transcribe_core/wav_input.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/speaker_diarization/campplus_diarizer.h"
#include "transcribe_core/speaker_diarization/speaker_clustering.h"

using namespace brevo::transcribe;
using Clock = std::chrono::steady_clock;

namespace {

// Windows of `speakers` voices taking turns of 10 to 40 windows, 192-dimensional embeddings.
// As with real overlapping windows, neighbours in time are alike: each voice drifts slowly
// (a first-order autoregressive walk) around its centre, plus a little independent noise.
std::vector<WindowEmbedding> synthetic_items(std::size_t n, std::size_t speakers) {
  constexpr std::size_t kDim = 192;
  std::mt19937 rng(42);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<std::vector<float>> centres(speakers, std::vector<float>(kDim));
  std::vector<std::vector<float>> walks(speakers, std::vector<float>(kDim, 0.0f));
  for (auto& c : centres) {
    for (auto& v : c) v = gauss(rng);
  }
  std::uniform_int_distribution<std::size_t> turn_length(10, 40);
  std::vector<WindowEmbedding> items;
  std::size_t speaker = 0;
  while (items.size() < n) {
    const std::size_t length = turn_length(rng);
    for (std::size_t i = 0; i < length && items.size() < n; ++i) {
      std::vector<float> e(kDim);
      float sum = 0.0f;
      for (std::size_t d = 0; d < kDim; ++d) {
        walks[speaker][d] = 0.9f * walks[speaker][d] + 0.44f * gauss(rng);
        e[d] = centres[speaker][d] + 0.6f * walks[speaker][d] + 0.25f * gauss(rng);
        sum += e[d] * e[d];
      }
      for (auto& v : e) v /= std::sqrt(sum);
      const std::uint64_t start = items.size() * 1000;
      items.push_back({std::move(e), start, start + 1500});
    }
    speaker = (speaker + 1 + rng() % (speakers - 1)) % speakers;
  }
  return items;
}

// Peak resident memory (VmHWM) in KiB; writing 5 to clear_refs restarts it from the current size.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}
long current_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}
bool reset_peak_rss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

void bench_clustering(const std::vector<std::size_t>& sizes) {
  const SpeakerDiarizationConfig config;
  for (std::size_t n : sizes) {
    const auto items = synthetic_items(n, 4);
    const bool reset = reset_peak_rss();
    const long before = current_rss_kib();
    const auto t0 = Clock::now();
    const auto labels = cluster_speakers(items, config);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const long peak = peak_rss_kib();
    const std::uint64_t speakers = *std::max_element(labels.begin(), labels.end()) + 1;
    std::printf("clustering windows=%zu speakers=%llu time_ms=%.1f", n, static_cast<unsigned long long>(speakers), ms);
    if (reset) {
      const double dense_mib = static_cast<double>(n) * static_cast<double>(n) * 8.0 / (1024.0 * 1024.0);
      std::printf(" peak_extra_mib=%.1f dense_matrix_mib=%.1f", static_cast<double>(peak - before) / 1024.0, dense_mib);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
}

void bench_embeddings(const char* argv0) {
  if (auto ok = brevo::onnx::init_onnx_runtime(bench::runtime_dir(argv0)); !ok) {
    std::printf("embeddings skipped: %s\n", ok.error().message.c_str());
    return;
  }
  auto diarizer = CampplusDiarizer::create(std::filesystem::path(BREVO_CAMPPLUS_STUB_DIR) / "campplus_cn.onnx");
  if (!diarizer) {
    std::printf("embeddings skipped: %s\n", diarizer.error().message.c_str());
    return;
  }
  // 10 minutes of a swelling two-tone signal: 599 windows, one speaker.
  constexpr std::size_t kSeconds = 600;
  std::vector<float> samples(kSeconds * 16000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    samples[i] = static_cast<float>(0.2 * (1.0 + 0.6 * std::sin(2 * M_PI * 3 * t)) * std::sin(2 * M_PI * 300 * t) +
                                    0.2 * std::sin(2 * M_PI * 2000 * t));
  }
  const AudioBuffer audio{std::move(samples), 16000, 1};
  const std::vector<SpeechRange> ranges{{0, kSeconds * 1000}};
  std::size_t windows = 0;
  const auto t0 = Clock::now();
  auto turns = (*diarizer)
                   ->diarize_with_progress(audio, ranges,
                                           [&](const ProgressUpdate& u) -> std::expected<void, SpeechError> {
                                             if (u.stage == ProgressStage::SpeakerEmbedding) windows = u.total;
                                             return {};
                                           })
                   .get();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::printf("embedding audio_s=%zu windows=%zu diarize_ms=%.1f windows_per_s=%.0f rtf=%.5f%s\n", kSeconds, windows,
              ms, static_cast<double>(windows) / (ms / 1000.0), ms / (kSeconds * 1000.0), turns ? "" : " (failed)");
}

}  // namespace

int main(int argc, char** argv) {
  brevo::log::set_console(brevo::log::Console::Stderr);  // a fallback to agglomerative clustering shows
  const bool only_embeddings = argc > 1 && std::strcmp(argv[1], "--embeddings-only") == 0;
  if (argc > 2 && std::strcmp(argv[1], "--windows") == 0) {
    bench_clustering({std::stoul(argv[2])});
    return 0;
  }
  const bool only_clustering = argc > 1 && std::strcmp(argv[1], "--clustering-only") == 0;
  if (!only_embeddings) bench_clustering({100, 1000, 5000, 20000});
  if (!only_clustering) bench_embeddings(argv[0]);
  return 0;
}
