// diarization_bench [--embeddings-only | --clustering-only] [--windows N,N…] [--voices V,V…]
//                   [--cores C,C…] [--rounds R] [--no-scipy] [--no-hybrid] [--no-ahc]
//                   [--compare-threads T,T…]
// Prints, per window count (default 1000, 5000, 20000) and number of voices (default 2, 4, 8,
// 15), the time and peak memory of the clustering and of its agglomerative fallback on the first
// C processors it may use (default 1, 2 and 4; the clustering takes as many threads) next to
// scipy's average linkage on the same vectors (one-threaded, on the first processor), alternated
// over R rounds (default 5), with the min/median/max of the ratios; then the embedding throughput
// of the stand-in CAM++ model.
// --compare-threads clusters every input at each thread count instead (default 1, 2, 4, 8) and
// prints whether the labels are the same at all of them.
// Run it on four processors: taskset -c 0-3 diarization_bench --clustering-only
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "bench/transcribe_core/wav_input.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/speaker_diarization/agglomerative_clustering.h"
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

struct Measure {
  double ms = 0.0;
  double peak_mib = -1.0;  // rise of the resident high-water mark over the call
};

template <class F>
Measure measure(F&& f) {
  malloc_trim(0);  // memory kept from an earlier round would hide this round's peak
  const bool reset = reset_peak_rss();
  const long before = current_rss_kib();
  const auto t0 = Clock::now();
  f();
  Measure m;
  m.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (reset) m.peak_mib = static_cast<double>(peak_rss_kib() - before) / 1024.0;
  return m;
}

// scipy's average linkage on the same vectors, in a child process (same CPU affinity).
std::optional<Measure> scipy_linkage(const std::string& path, std::size_t n, std::size_t dim) {
  const std::string source = BREVO_SOURCE_DIR;
  const std::string command = "OPENBLAS_NUM_THREADS=1 PYTHONPATH='" + source +
                              "/third_party/python3-scipy/usr/lib/python3/dist-packages' " + "/usr/bin/python3 '" +
                              source + "/bench/transcribe_core/scipy_linkage.py' '" + path + "' " + std::to_string(n) +
                              " " + std::to_string(dim);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  if (pclose(pipe) != 0 || !read) return std::nullopt;
  Measure m;
  if (std::sscanf(line, "time_ms=%lf peak_extra_mib=%lf", &m.ms, &m.peak_mib) != 2) return std::nullopt;
  return m;
}

struct Spread {
  double min = 0.0;
  double median = 0.0;
  double max = 0.0;
};
Spread spread_of(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t h = v.size() / 2;
  return {v.front(), v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]), v.back()};
}

struct BenchOptions {
  std::vector<std::size_t> sizes{1000, 5000, 20000};
  std::vector<std::size_t> voices{2, 4, 8, 15};
  std::vector<std::size_t> cores{1, 2, 4};
  std::vector<std::size_t> compare_threads;
  int rounds = 5;
  bool scipy = true;
  bool hybrid = true;  // off: only the agglomerative fallback and scipy (the largest sizes)
  bool ahc = true;     // off: only the whole clustering and scipy
};

// The processors this process may run on, and a way to narrow it to the first `count` of them
// (threads started later inherit the narrowed set).
class Processors {
 public:
  Processors() {
    CPU_ZERO(&allowed_);
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) CPU_ZERO(&allowed_);
  }
  ~Processors() { sched_setaffinity(0, sizeof allowed_, &allowed_); }
  Processors(const Processors&) = delete;
  Processors& operator=(const Processors&) = delete;
  std::size_t count() const { return static_cast<std::size_t>(CPU_COUNT(&allowed_)); }
  bool use_first(std::size_t count) const {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::size_t taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < count; ++c) {
      if (CPU_ISSET(c, &allowed_)) {
        CPU_SET(c, &set);
        ++taken;
      }
    }
    return taken == count && sched_setaffinity(0, sizeof set, &set) == 0;
  }

 private:
  cpu_set_t allowed_;
};

std::uint64_t label_hash(const SpeakerLabels& labels) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (auto l : labels) hash = (hash ^ l) * 0x100000001b3ULL;
  return hash;
}

// The labels at every thread count, compared with those of the first.
void compare_thread_counts(const BenchOptions& options) {
  const SpeakerDiarizationConfig config;
  bool all_same = true;
  for (std::size_t n : options.sizes) {
    for (std::size_t voices : options.voices) {
      const auto items = synthetic_items(n, voices);
      SpeakerLabels first;
      std::printf("threads windows=%zu voices=%zu", n, voices);
      for (std::size_t t : options.compare_threads) {
        const auto t0 = Clock::now();
        const SpeakerLabels labels = cluster_speakers(items, config, t);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const std::uint64_t hash = label_hash(labels);
        const std::uint64_t speakers = labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
        if (first.empty()) first = labels;
        const bool same = labels == first;
        all_same = all_same && same;
        std::printf(" t%zu:speakers=%llu,hash=%016llx,%s,%.0fms", t, static_cast<unsigned long long>(speakers),
                    static_cast<unsigned long long>(hash), same ? "same" : "DIFFERENT", ms);
        std::fflush(stdout);
      }
      std::printf("\n");
    }
  }
  std::printf("labels %s at every thread count\n", all_same ? "identical" : "NOT identical");
}

// For each window count and number of voices: the whole clustering (whichever path it takes)
// and the agglomerative fallback alone at each processor count, and scipy's average linkage,
// alternated round by round.
void bench_clustering(const BenchOptions& options) {
  const SpeakerDiarizationConfig config;
  constexpr std::size_t kDim = 192;
  const Processors processors;
  std::vector<std::size_t> cores;
  for (std::size_t c : options.cores) {
    if (c >= 1 && c <= processors.count()) cores.push_back(c);
  }
  std::printf("processors allowed=%zu, clustering threads at each count: min(count, %zu)\n", processors.count(),
              clustering_thread_count());
  for (std::size_t n : options.sizes) {
    for (std::size_t voices : options.voices) {
      const auto items = synthetic_items(n, voices);
      const std::string path = "/tmp/brevo_cluster_bench_" + std::to_string(getpid()) + ".f32";
      {
        std::ofstream out(path, std::ios::binary);
        for (const auto& it : items)
          out.write(reinterpret_cast<const char*>(it.embedding.data()), static_cast<std::streamsize>(kDim * 4));
      }
      struct Series {
        std::vector<double> hybrid_ms, ahc_ms, hybrid_ratio, ahc_ratio;
        double hybrid_peak = 0, ahc_peak = 0;
      };
      std::vector<Series> series(cores.size());
      std::vector<double> scipy_ms;
      double scipy_peak = 0;
      std::uint64_t speakers = 0, ahc_speakers = 0;
      for (int r = 0; r < options.rounds; ++r) {
        std::printf("round windows=%zu voices=%zu r=%d", n, voices, r);
        std::optional<Measure> scipy;
        if (options.scipy) {
          processors.use_first(1);
          scipy = scipy_linkage(path, n, kDim);
          if (scipy) {
            scipy_ms.push_back(scipy->ms);
            scipy_peak = std::max(scipy_peak, scipy->peak_mib);
            std::printf(" scipy_ms=%.1f", scipy->ms);
          } else {
            std::printf(" scipy=failed");
          }
        }
        for (std::size_t c = 0; c < cores.size(); ++c) {
          processors.use_first(cores[c]);
          Series& s = series[c];
          if (options.hybrid) {
            SpeakerLabels labels;
            const Measure h = measure([&] { labels = cluster_speakers(items, config); });
            speakers = *std::max_element(labels.begin(), labels.end()) + 1;
            s.hybrid_ms.push_back(h.ms);
            s.hybrid_peak = std::max(s.hybrid_peak, h.peak_mib);
            if (scipy) s.hybrid_ratio.push_back(h.ms / scipy->ms);
            std::printf(" c%zu:hybrid_ms=%.1f,labels=%016llx", cores[c], h.ms,
                        static_cast<unsigned long long>(label_hash(labels)));
          }
          if (options.ahc) {
            SpeakerLabels ahc;
            const Measure a = measure([&] {
              ClusterWorkers workers(clustering_thread_count());
              ahc = ahc_cluster(items, config, workers);
            });
            ahc_speakers = std::set<std::uint64_t>(ahc.begin(), ahc.end()).size();
            s.ahc_ms.push_back(a.ms);
            s.ahc_peak = std::max(s.ahc_peak, a.peak_mib);
            if (scipy) s.ahc_ratio.push_back(a.ms / scipy->ms);
            std::printf(" c%zu:ahc_ms=%.1f", cores[c], a.ms);
          }
          std::fflush(stdout);
        }
        processors.use_first(processors.count());
        std::printf("\n");
        std::fflush(stdout);
      }
      std::remove(path.c_str());
      std::printf("clustering windows=%zu voices=%zu rounds=%d speakers=%llu ahc_clusters=%llu\n", n, voices,
                  options.rounds, static_cast<unsigned long long>(speakers),
                  static_cast<unsigned long long>(ahc_speakers));
      if (!scipy_ms.empty()) {
        const auto ss = spread_of(scipy_ms);
        std::printf("  scipy          ms min/median/max %.1f/%.1f/%.1f peak_extra_mib=%.1f\n", ss.min, ss.median,
                    ss.max, scipy_peak);
      }
      for (std::size_t c = 0; c < cores.size(); ++c) {
        const Series& s = series[c];
        if (options.hybrid) {
          const auto hs = spread_of(s.hybrid_ms), hr = spread_of(s.hybrid_ratio);
          std::printf("  hybrid %zu core%s ms min/median/max %.1f/%.1f/%.1f peak_extra_mib=%.1f", cores[c],
                      cores[c] == 1 ? " " : "s", hs.min, hs.median, hs.max, s.hybrid_peak);
          if (!s.hybrid_ratio.empty()) std::printf("  /scipy %.3f/%.3f/%.3f", hr.min, hr.median, hr.max);
          std::printf("\n");
        }
        if (options.ahc) {
          const auto as = spread_of(s.ahc_ms), ar = spread_of(s.ahc_ratio);
          std::printf("  ahc    %zu core%s ms min/median/max %.1f/%.1f/%.1f peak_extra_mib=%.1f", cores[c],
                      cores[c] == 1 ? " " : "s", as.min, as.median, as.max, s.ahc_peak);
          if (!s.ahc_ratio.empty()) std::printf("  /scipy %.3f/%.3f/%.3f", ar.min, ar.median, ar.max);
          std::printf(" (condensed list %.1f MiB)\n",
                      static_cast<double>(n) * static_cast<double>(n - 1) / 2.0 * 4.0 / 1048576.0);
        }
      }
      std::fflush(stdout);
    }
  }
}

std::vector<std::size_t> parse_list(const char* text) {
  std::vector<std::size_t> out;
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    out.push_back(std::strtoul(p, &end, 10));
    p = *end == ',' ? end + 1 : end;
    if (end == p && *p != '\0') break;
  }
  return out;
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
  BenchOptions options;
  bool embeddings = true;
  bool clustering = true;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    const bool has_value = a + 1 < argc;
    if (arg == "--embeddings-only") {
      clustering = false;
    } else if (arg == "--clustering-only") {
      embeddings = false;
    } else if (arg == "--no-hybrid") {
      options.hybrid = false;
    } else if (arg == "--no-ahc") {
      options.ahc = false;
    } else if (arg == "--cores" && has_value) {
      options.cores = parse_list(argv[++a]);
    } else if (arg == "--compare-threads") {
      options.compare_threads = {1, 2, 4, 8};
      if (has_value && argv[a + 1][0] != '-') options.compare_threads = parse_list(argv[++a]);
      embeddings = false;
    } else if (arg == "--no-scipy") {
      options.scipy = false;
    } else if (arg == "--windows" && has_value) {
      options.sizes = parse_list(argv[++a]);
      embeddings = false;
    } else if (arg == "--voices" && has_value) {
      options.voices = parse_list(argv[++a]);
    } else if (arg == "--rounds" && has_value) {
      options.rounds = std::max(1, std::atoi(argv[++a]));
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  if (!options.compare_threads.empty()) {
    compare_thread_counts(options);
  } else if (clustering) {
    bench_clustering(options);
  }
  if (embeddings) bench_embeddings(argv[0]);
  return 0;
}
