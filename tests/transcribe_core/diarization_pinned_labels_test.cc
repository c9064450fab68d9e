// The labels of fixed inputs, pinned: speed work on the similarity graph, the sparse eigen-solver,
// k-means and the average linkage must leave every label where it was.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "transcribe_core/speaker_diarization/agglomerative_clustering.h"
#include "transcribe_core/speaker_diarization/average_linkage.h"
#include "transcribe_core/speaker_diarization/speaker_clustering.h"

namespace brevo::transcribe {
namespace {

// splitmix64: the same stream on every platform and library (no std:: distributions).
class Stream {
 public:
  explicit Stream(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  float uniform() { return static_cast<float>(next() >> 40) / 16777216.0f; }
  // Roughly normal: the sum of four uniforms, centred (only additions, so exactly reproducible).
  float noise() { return uniform() + uniform() + uniform() + uniform() - 2.0f; }

 private:
  std::uint64_t state_;
};

// `speakers` voices taking turns of 5 to 30 windows; each drifts around its centre. With
// `levels` > 0 every value is rounded to a multiple of 1/levels before scaling, so that many
// distances are exactly equal and tie-breaking shows.
std::vector<WindowEmbedding> meeting(std::size_t n, std::size_t speakers, std::size_t dim, float spread,
                                     std::uint64_t seed, int levels = 0) {
  Stream rng(seed);
  std::vector<std::vector<float>> centres(speakers, std::vector<float>(dim));
  std::vector<std::vector<float>> walks(speakers, std::vector<float>(dim, 0.0f));
  for (auto& c : centres) {
    for (auto& v : c) v = rng.noise();
  }
  std::vector<WindowEmbedding> items;
  std::size_t speaker = 0;
  while (items.size() < n) {
    const std::size_t turn = 5 + rng.next() % 26;
    for (std::size_t t = 0; t < turn && items.size() < n; ++t) {
      std::vector<float> e(dim);
      float sum = 0.0f;
      for (std::size_t d = 0; d < dim; ++d) {
        walks[speaker][d] = 0.9f * walks[speaker][d] + 0.4f * rng.noise();
        e[d] = centres[speaker][d] + spread * (walks[speaker][d] + 0.5f * rng.noise());
        if (levels > 0) e[d] = std::round(e[d] * static_cast<float>(levels)) / static_cast<float>(levels);
        sum += e[d] * e[d];
      }
      const float length = std::sqrt(sum);
      for (auto& v : e) v /= length;
      const std::uint64_t start = items.size() * 1000;
      items.push_back({std::move(e), start, start + 1500});
    }
    speaker = (speaker + 1 + rng.next() % (speakers - 1)) % speakers;
  }
  return items;
}

std::uint64_t fnv(std::uint64_t hash, std::uint64_t value) {
  for (int b = 0; b < 8; ++b) {
    hash ^= (value >> (8 * b)) & 0xff;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

struct Summary {
  std::uint64_t speakers = 0;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  bool operator==(const Summary&) const = default;
};

// The number of distinct labels and a hash of the whole list.
Summary summarise(const std::vector<std::uint64_t>& labels) {
  Summary s;
  for (auto l : labels) s.hash = fnv(s.hash, l);
  s.speakers = std::set<std::uint64_t>(labels.begin(), labels.end()).size();
  return s;
}

void PrintTo(const Summary& s, std::ostream* os) { *os << "{" << s.speakers << ", 0x" << std::hex << s.hash << "}"; }

struct Case {
  const char* name;
  std::size_t n;
  std::size_t speakers;
  std::size_t dim;
  float spread;
  std::uint64_t seed;
  int levels;
  std::optional<std::uint64_t> num_speakers;
  Summary expected;
  Summary after_fallback;  // the agglomerative identifiers once refined and renumbered
};

SpeakerDiarizationConfig config_of(const Case& c) {
  SpeakerDiarizationConfig config;
  config.num_speakers = c.num_speakers;
  return config;
}

TEST(DiarizationPinnedLabels, SpectralPath) {
  const Case cases[] = {
      {"3 voices, 600 windows", 600, 3, 192, 0.6f, 1, 0, std::nullopt, {3, 0x2c9959e3f36529e4}},
      {"7 voices, 1500 windows", 1500, 7, 192, 0.7f, 2, 0, std::nullopt, {7, 0x1fc24c1ee4ad9ae7}},
      {"12 voices, 900 windows, blurred", 900, 12, 64, 1.2f, 3, 0, std::nullopt, {12, 0x74637243582a8160}},
      {"5 voices fixed, 800 windows", 800, 5, 192, 0.8f, 4, 0, 5, {5, 0xe788e836f1d1a7c3}},
      {"4 voices, coarse values", 700, 4, 16, 0.9f, 5, 2, std::nullopt, {4, 0xea58b65ddb8e646}},
  };
  for (const auto& c : cases) {
    const auto items = meeting(c.n, c.speakers, c.dim, c.spread, c.seed, c.levels);
    EXPECT_EQ(summarise(cluster_speakers(items, config_of(c))), c.expected) << c.name;
  }
}

TEST(DiarizationPinnedLabels, AgglomerativeFallback) {
  const Case cases[] = {
      {"4 voices, 500 windows",
       500,
       4,
       192,
       0.6f,
       11,
       0,
       std::nullopt,
       {4, 0xa05fc1abb8b0b096},
       {4, 0x3726428a249e7f84}},
      {"15 voices, 1200 windows, blurred",
       1200,
       15,
       192,
       1.5f,
       12,
       0,
       std::nullopt,
       {15, 0x23ca430d52fc863a},
       {14, 0xd4ac6a1e9d1553c8}},
      {"6 voices fixed, 700 windows", 700, 6, 64, 0.9f, 13, 0, 6, {6, 0xf0f26014dcd7fa3e}, {5, 0x3dafc989c814eee2}},
      {"3 voices, coarse values",
       600,
       3,
       8,
       1.0f,
       14,
       1,
       std::nullopt,
       {14, 0x3eaf5cd3612cdb32},
       {9, 0x2677820771965b44}},
  };
  for (const auto& c : cases) {
    const auto items = meeting(c.n, c.speakers, c.dim, c.spread, c.seed, c.levels);
    EXPECT_EQ(summarise(ahc_cluster(items, config_of(c))), c.expected) << c.name << " (agglomerative)";
    // The same windows through the full clustering: a value that is not a number invalidates
    // the graph, so the spectral step fails and agglomerative clustering takes over.
    auto broken = items;
    broken[c.n / 2].embedding[0] = NAN;
    EXPECT_EQ(summarise(cluster_speakers(broken, config_of(c))), c.after_fallback) << c.name << " (fallback)";
  }
}

TEST(DiarizationPinnedLabels, Dendrogram) {
  // Every step of the linkage: the joined clusters and the exact distance bits.
  for (const auto& [levels, expected] :
       {std::pair{0, std::uint64_t{6837472542412088479u}}, std::pair{1, std::uint64_t{9055983759003467446u}}}) {
    const auto items = meeting(800, 6, 32, 1.0f, 21, levels);
    std::vector<float> condensed;
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = i + 1; j < items.size(); ++j) {
        condensed.push_back(1.0f - std::clamp(embedding_dot(items[i].embedding, items[j].embedding), -1.0f, 1.0f));
      }
    }
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const auto& step : average_linkage(std::move(condensed), items.size())) {
      hash = fnv(fnv(fnv(hash, step.first), step.second), std::bit_cast<std::uint32_t>(step.distance));
    }
    EXPECT_EQ(hash, expected) << "levels " << levels;
  }
}

}  // namespace
}  // namespace brevo::transcribe
