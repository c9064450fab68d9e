/*
 * Runs the stages of speaker clustering on small synthetic windows and checks them against Python
 * references, values worked out by hand or a one-thread run. Most inputs come from a seeded helper
 * that lays the windows out voice by voice, so a window's index tells its voice and the expected
 * labels can be written down directly. Graph building, eigenpairs, linkage and the refinement
 * passes are tested alone first, then together through the entry point that picks a path by the
 * number of windows. Checks against Python allow a tolerance, whereas the repeat and thread-count
 * checks demand exact equality.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "tests/transcribe_core/diarization_support.h"
#include "transcribe_core/speaker_diarization/agglomerative_clustering.h"
#include "transcribe_core/speaker_diarization/average_linkage.h"
#include "transcribe_core/speaker_diarization/cluster_workers.h"
#include "transcribe_core/speaker_diarization/seeded_generator.h"
#include "transcribe_core/speaker_diarization/speaker_clustering.h"
#include "transcribe_core/speaker_diarization/spectral_embedding.h"

namespace brevo::transcribe {
namespace {

using testing::noisy_unit;
using testing::python_reference;
using testing::random_unit;
using testing::same_partition;
using testing::windows_of;
using Labels = std::vector<std::uint64_t>;

// The angle is in radians, so the cosine of two such vectors is the cosine of the difference of
// their angles: unit2(0) and unit2(std::acos(0.5f)) have similarity 0.5.
std::vector<float> unit2(float angle) { return {std::cos(angle), std::sin(angle)}; }

// Embeddings of `speakers` voices, `per_speaker` windows each, in blocks.
std::vector<WindowEmbedding> voices(std::size_t speakers, std::size_t per_speaker, std::size_t dim, float spread,
                                    unsigned seed) {
  // One generator draws all the centres first and then the noise, so a seed fixes the whole set.
  // Another order or number of draws changes every later embedding and with it the inputs of the
  // tests below.
  std::mt19937 rng(seed);
  std::vector<std::vector<float>> centres;
  for (std::size_t s = 0; s < speakers; ++s) centres.push_back(random_unit(dim, rng));
  std::vector<std::vector<float>> embeddings;
  for (std::size_t s = 0; s < speakers; ++s) {
    // Speaker s fills the indices from s * per_speaker up to the next multiple. Tests rely on this
    // block order when they build their expected labels.
    for (std::size_t i = 0; i < per_speaker; ++i) embeddings.push_back(noisy_unit(centres[s], spread, rng));
  }
  return windows_of(embeddings);
}

TEST(DiarizationGenerator, ChachaCoreAndSeededStream) {
  // The ChaCha20 keystream of the all-zero key starts 76 b8 e0 ad a0 f1 3d 90.
  const auto block = chacha_block({}, 0, 0, 20);
  // The bytes are read as little-endian words: 76 b8 e0 ad becomes 0xade0b876.
  EXPECT_EQ(block[0], 0xade0b876u);
  EXPECT_EQ(block[1], 0x903df1a0u);
  // RFC 8439's block function example (counter 1, nonce 00:00:00:09:00:00:00:4a:00:00:00:00).
  std::array<std::uint32_t, 8> key{};
  // Packs the bytes 0, 1, 2 … 31 with the lowest byte first, so key[0] is 0x03020100 and key[1] is
  // 0x07060504.
  for (std::uint32_t i = 0; i < 8; ++i)
    key[i] = (4 * i) | ((4 * i + 1) << 8) | ((4 * i + 2) << 16) | ((4 * i + 3) << 24);
  // The second argument carries two state words: the counter 1 in its low half and the first nonce
  // word 0x09000000 in its high half. The remaining nonce words, 0x4a000000 and 0, go into the
  // third.
  const auto rfc = chacha_block(key, 1 | (std::uint64_t{0x09000000} << 32), 0x4a000000, 20);
  EXPECT_EQ(rfc[0], 0xe4e7f110u);
  EXPECT_EQ(rfc[15], 0x4e3c50a2u);

  // Two generators with the same seed must agree draw by draw, while the third has another seed.
  SeededGenerator a(0);
  SeededGenerator b(0);
  SeededGenerator c(1);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const double u = a.next_unit();
    EXPECT_EQ(u, b.next_unit());
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
    // One difference in the 100 draws is enough, because a single equal draw from two streams
    // would not be an error.
    differs |= u != c.next_unit();
  }
  EXPECT_TRUE(differs);
}

TEST(DiarizationAgglomerative, LinkageEqualsScipyAverage) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const auto items = voices(4, 9, 16, seed == 3 ? 2.0f : 0.6f, seed);  // the last set barely clusters
    std::vector<std::vector<float>> vectors;
    for (const auto& it : items) vectors.push_back(it.embedding);
    const auto reference = python_reference({{"op", "linkage"}, {"vectors", vectors}});
    ASSERT_TRUE(reference.is_object()) << "reference script failed";
    // The upper triangle of the distance matrix, row by row: the 36 windows give 36 * 35 / 2 = 630
    // entries. The linkage finds a pair by its position, so the loop order matters.
    std::vector<float> condensed;
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = i + 1; j < items.size(); ++j) {
        // Rounding can push the dot product of two unit vectors slightly above 1, which would give
        // a negative distance. The clamp keeps distances of finite vectors between 0 and 2.
        condensed.push_back(1.0f - std::clamp(embedding_dot(items[i].embedding, items[j].embedding), -1.0f, 1.0f));
      }
    }
    const auto steps = average_linkage(condensed, items.size());
    const auto& expected = reference["steps"];
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
      // The merge order and the cluster numbers must match exactly. The distances get a tolerance
      // because the input here is single precision.
      EXPECT_EQ(steps[k].first, expected[k][0].get<std::uint64_t>()) << "seed " << seed << " step " << k;
      EXPECT_EQ(steps[k].second, expected[k][1].get<std::uint64_t>()) << "seed " << seed << " step " << k;
      EXPECT_NEAR(steps[k].distance, expected[k][2].get<double>(), 1e-5) << "seed " << seed << " step " << k;
    }
  }
}

TEST(DiarizationAgglomerative, MergeCountRules) {
  const SpeakerDiarizationConfig defaults;
  // Similarity 0.5 merges under the limit 0.6; 0.3 does not; exactly the threshold merges.
  EXPECT_EQ(ahc_cluster(windows_of({unit2(0), unit2(std::acos(0.5f))}), defaults), (Labels{2, 2}));
  // These labels are cluster numbers, not renumbered speakers: a window that is never merged keeps
  // its own index, and the first merge of two windows makes cluster 2.
  EXPECT_EQ(ahc_cluster(windows_of({unit2(0), unit2(std::acos(0.3f))}), defaults), (Labels{0, 1}));
  // The 0.4 is written straight into the vector, so the dot product has none of the rounding that
  // a cosine of an arc cosine would bring to a test on the limit itself.
  EXPECT_EQ(ahc_cluster(windows_of({{1.0f, 0.0f}, {0.4f, 0.0f}}), defaults), (Labels{2, 2}));

  // 20 pairwise orthogonal windows: no merge is close, yet the count is held to 15.
  std::vector<std::vector<float>> axes;
  // Two different axes have dot product 0 and so distance 1, well over the limit 0.6. Coming down
  // from 20 clusters to 15 therefore takes five merges that the limit alone would refuse.
  for (std::size_t i = 0; i < 20; ++i) {
    std::vector<float> v(20, 0.0f);
    v[i] = 1.0f;
    axes.push_back(v);
  }
  const Labels orthogonal = ahc_cluster(windows_of(axes), defaults);
  EXPECT_EQ(std::set<std::uint64_t>(orthogonal.begin(), orthogonal.end()).size(), 15u);

  SpeakerDiarizationConfig fixed;
  const auto ten = voices(2, 5, 8, 0.3f, 9);
  // The windows hold two voices, yet three clusters are expected: a fixed count decides when
  // merging stops, in place of the distance limit.
  fixed.num_speakers = 3;
  const Labels three = ahc_cluster(ten, fixed);
  EXPECT_EQ(std::set<std::uint64_t>(three.begin(), three.end()).size(), 3u);
  // More speakers than windows means no merge at all, so the ten windows keep their own indices.
  fixed.num_speakers = 12;
  EXPECT_EQ(ahc_cluster(ten, fixed), (Labels{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // A vector with a value that is not a number sits at distance 2 from everything.
  auto with_nan = windows_of({unit2(0), unit2(0.1f), {NAN, 0.0f}});
  const Labels nan_labels = ahc_cluster(with_nan, defaults);
  EXPECT_EQ(nan_labels[0], nan_labels[1]);
  EXPECT_NE(nan_labels[0], nan_labels[2]);
  // No windows give no labels, and a single window gives label 0 without any merge.
  EXPECT_TRUE(ahc_cluster({}, defaults).empty());
  EXPECT_EQ(ahc_cluster(windows_of({unit2(0)}), defaults), (Labels{0}));
}

// The scaled-back Laplacian's smallest eigenpairs against numpy's eigh.
void expect_matches_numpy(const SimilarityGraph& graph, std::size_t requested, SpectralPath path) {
  // The expected solver is checked first. Otherwise a change of the size limits could send both
  // calls through the same solver and leave the other one untested.
  ASSERT_EQ(spectral_path(graph.node_count, requested), path);
  const auto result = spectral_embedding(graph, requested);
  ASSERT_TRUE(result.has_value());
  nlohmann::json edges = nlohmann::json::array();
  for (const auto& e : graph.edges) edges.push_back({e.i, e.j, e.weight});
  const auto reference = python_reference(
      {{"op", "eigh"}, {"n", graph.node_count}, {"edges", edges}, {"degrees", graph.degrees}, {"count", requested}});
  ASSERT_TRUE(reference.is_object()) << "reference script failed";
  const auto values = reference["values"].get<std::vector<double>>();
  const auto vectors = reference["vectors"].get<std::vector<std::vector<double>>>();
  ASSERT_EQ(result->eigenvalues.size(), values.size());
  // With degrees that sum absolute weights, twice the largest degree bounds the Laplacian's
  // eigenvalues. Tolerances are taken relative to it: a largest degree of 5 gives scale 10 and an
  // allowed eigenvalue error of 1e-4.
  double scale = 0.0;
  for (double d : graph.degrees) scale = std::max(scale, 2.0 * d);
  for (std::size_t c = 0; c < values.size(); ++c) {
    // The reference can return a tiny negative number for an eigenvalue that is 0 in exact
    // arithmetic, so it is raised to 0 before the comparison.
    EXPECT_NEAR(result->eigenvalues[c], std::max(values[c], 0.0), 1e-5 * scale) << "eigenvalue " << c;
    // Eigenvectors of well-separated eigenvalues agree up to sign.
    const bool separated = (c == 0 || values[c] - values[c - 1] > 1e-3 * scale) &&
                           (c + 1 == values.size() || values[c + 1] - values[c] > 1e-3 * scale);
    // When eigenvalues nearly coincide, any rotation of their eigenvectors is equally valid, so
    // the two solvers may rightly return different vectors and a comparison would mean nothing.
    if (!separated) continue;
    double dot = 0.0;
    // Both sides hold one row per window and one column per eigenvector. For unit vectors that
    // agree up to sign the sum is 1 or -1.
    for (std::size_t i = 0; i < graph.node_count; ++i) dot += result->rows[i][c] * vectors[i][c];
    EXPECT_NEAR(std::abs(dot), 1.0, 1e-4) << "eigenvector " << c;
  }
}

TEST(DiarizationSpectral, DenseAndSparseMatchNumpy) {
  // 60 windows fall on the dense side of the limit and 300 on the sparse side, with 16 pairs
  // requested both times.
  expect_matches_numpy(build_similarity_graph(voices(3, 20, 16, 0.5f, 4)), 16, SpectralPath::Dense);
  expect_matches_numpy(build_similarity_graph(voices(4, 75, 16, 0.5f, 5)), 16, SpectralPath::SparseShiftInvert);
}

TEST(DiarizationSpectral, PathChoiceAndInputChecks) {
  // The choice depends on both numbers: for 16 pairs one node more than 64 switches to the sparse
  // solver, while 30 pairs of the same 65 nodes stay dense.
  EXPECT_EQ(spectral_path(64, 16), SpectralPath::Dense);
  EXPECT_EQ(spectral_path(65, 16), SpectralPath::SparseShiftInvert);
  EXPECT_EQ(spectral_path(65, 30), SpectralPath::Dense);

  // Without edges the Laplacian is all zeros, so all five eigenvalues are exactly 0 and can be
  // compared without a tolerance.
  SimilarityGraph empty_edges{5, {}, std::vector<double>(5, 0.0)};
  const auto zeros = spectral_embedding(empty_edges, 9);
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(zeros->eigenvalues, std::vector<float>(5, 0.0f));  // requested above n gives n pairs

  // Unusable input gives an empty result rather than an exception: no nodes, no pairs requested, a
  // negative degree, or an infinite weight even where the degrees are finite.
  EXPECT_FALSE(spectral_embedding(SimilarityGraph{}, 3));
  EXPECT_FALSE(spectral_embedding(empty_edges, 0));
  SimilarityGraph negative{2, {}, {0.0, -1.0}};
  EXPECT_FALSE(spectral_embedding(negative, 1));
  SimilarityGraph infinite{2, {{0, 1, INFINITY}}, {1.0, 1.0}};
  EXPECT_FALSE(spectral_embedding(infinite, 1));
}

TEST(DiarizationSpectral, SparsePathRepeatsExactly) {
  const auto graph = build_similarity_graph(voices(3, 40, 16, 0.5f, 6));
  const auto first = spectral_embedding(graph, 16);
  const auto second = spectral_embedding(graph, 16);
  ASSERT_TRUE(first && second);
  // Exact equality on purpose: labels derived from these numbers should not change between two
  // runs on the same audio.
  EXPECT_EQ(first->eigenvalues, second->eigenvalues);
  EXPECT_EQ(first->rows, second->rows);
}

TEST(DiarizationThreads, WorkersRunEveryPartOnce) {
  for (std::size_t threads : {1, 3}) {
    ClusterWorkers workers(threads);
    EXPECT_EQ(workers.threads(), threads);
    for (std::size_t count : {0, 1, 2, 100}) {
      // The counters are atomic because parts may run on different threads. With a count of 0
      // there is nothing to check except that run() returns.
      std::vector<std::atomic<int>> calls(count);
      workers.run(count, [&](std::size_t part) { ++calls[part]; });
      for (const auto& c : calls) EXPECT_EQ(c.load(), 1);
    }
    // A failing part is thrown again by run(); the group stays usable.
    EXPECT_THROW(workers.run(8,
                             [](std::size_t part) {
                               if (part == 5) throw std::runtime_error("part 5");
                             }),
                 std::runtime_error);
    // Runs on the same group that has just thrown, so a worker lost or left waiting by the failure
    // would show up here.
    std::atomic<int> after = 0;
    workers.run(8, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 8);
  }
  // A request for 0 threads still gives one, so work can always proceed.
  EXPECT_EQ(ClusterWorkers(0).threads(), 1u);
  EXPECT_GE(clustering_thread_count(), 1u);
  EXPECT_LE(clustering_thread_count(), 4u);

  // 100 = 7 * 14 + 2, so two parts get 15 items and five get 14. Comparing each begin with the
  // previous end shows that the ranges leave no gap and do not overlap.
  std::size_t covered = 0;
  for (std::size_t part = 0; part < 7; ++part) {
    const PartRange range = part_range(100, 7, part);
    EXPECT_EQ(range.begin, covered);
    EXPECT_GE(range.end - range.begin, 14u);
    EXPECT_LE(range.end - range.begin, 15u);
    covered = range.end;
  }
  EXPECT_EQ(covered, 100u);
}

// The graph, the eigenpairs, the fallback and the labels are the same bits whatever the number
// of threads: on the sparse path, with many equal similarities (ties in the neighbour heaps) and
// with embeddings of unequal length (the one-thread similarity pass).
TEST(DiarizationThreads, ResultsDoNotDependOnThreadCount) {
  std::vector<std::vector<WindowEmbedding>> inputs{voices(4, 150, 32, 0.6f, 11), voices(3, 100, 12, 0.4f, 12)};
  for (auto& w : inputs.back()) {
    // Rounding to multiples of 0.5 leaves few distinct values, which makes many dot products
    // exactly equal. The choice among equal neighbours must then not depend on which thread met
    // them first.
    for (auto& v : w.embedding) v = std::round(v * 2.0f) / 2.0f;
  }
  inputs.push_back(voices(2, 60, 8, 0.5f, 13));
  // Window 7 now has 7 values where the others have 8.
  inputs.back()[7].embedding.pop_back();
  SpeakerDiarizationConfig config;
  for (std::size_t input = 0; input < inputs.size(); ++input) {
    SCOPED_TRACE(input);
    const auto& items = inputs[input];
    ClusterWorkers one(1);
    const SimilarityGraph graph = build_similarity_graph(items, one);
    const auto spectral = spectral_embedding(graph, 16, one);
    const SpeakerLabels ahc = ahc_cluster(items, config, one);
    const SpeakerLabels labels = cluster_speakers(items, config, 1);
    for (std::size_t threads : {2, 3, 4, 8}) {
      SCOPED_TRACE(threads);
      ClusterWorkers workers(threads, ClusterWorkers::SmallWork::Split);
      const SimilarityGraph threaded = build_similarity_graph(items, workers);
      EXPECT_EQ(threaded.edges, graph.edges);
      EXPECT_EQ(threaded.degrees, graph.degrees);
      // Takes the one-thread graph, not the threaded one, so that a difference in graph building
      // cannot show up as a fault of the eigensolver.
      const auto threaded_spectral = spectral_embedding(graph, 16, workers);
      // Having no result is a valid outcome as long as both runs agree; the values are read only
      // when there are some.
      ASSERT_EQ(threaded_spectral.has_value(), spectral.has_value());
      if (spectral) {
        EXPECT_EQ(threaded_spectral->eigenvalues, spectral->eigenvalues);
        EXPECT_EQ(threaded_spectral->rows, spectral->rows);
      }
      EXPECT_EQ(ahc_cluster(items, config, workers), ahc);
      EXPECT_EQ(cluster_speakers(items, config, threads), labels);
    }
  }
}

TEST(DiarizationClustering, NeighbourCountsAndGraph) {
  // The count is 5 at both 40 and 500 windows, then grows roughly in step with them: 11 for 1000
  // and 119 for 10000.
  EXPECT_EQ(neighbour_count(40), 5u);
  EXPECT_EQ(neighbour_count(500), 5u);
  EXPECT_EQ(neighbour_count(501), 6u);
  EXPECT_EQ(neighbour_count(1000), 11u);
  EXPECT_EQ(neighbour_count(10000), 119u);

  const auto graph = build_similarity_graph(voices(2, 25, 8, 0.5f, 7));
  for (std::size_t e = 1; e < graph.edges.size(); ++e) {
    // Strictly increasing pairs prove two things at once: the edges are sorted, and no pair occurs
    // twice.
    EXPECT_LT(std::tie(graph.edges[e - 1].i, graph.edges[e - 1].j), std::tie(graph.edges[e].i, graph.edges[e].j));
  }
  std::vector<double> degrees(graph.node_count, 0.0);
  for (const auto& e : graph.edges) {
    // An edge counts at both of its ends with its absolute weight. The sums run in edge order
    // because floating-point addition depends on the order and the comparison below is exact.
    degrees[e.i] += std::abs(e.weight);
    degrees[e.j] += std::abs(e.weight);
  }
  EXPECT_EQ(degrees, graph.degrees);
}

TEST(DiarizationClustering, SpeakerCountFromEigengap) {
  SpeakerDiarizationConfig config;
  const std::vector<float> values{0.0f, 0.01f, 0.02f, 0.9f, 0.95f, 0.97f};
  // The gaps are 0.01, 0.01, 0.88, 0.05 and 0.02; the largest follows the third value, hence 3
  // speakers.
  EXPECT_EQ(choose_speaker_count(values, config), 3u);
  EXPECT_EQ(choose_speaker_count(std::vector<float>{0.0f, 0.5f, 1.0f, 1.2f}, config), 1u);  // equal gaps: smallest
  EXPECT_EQ(choose_speaker_count(std::vector<float>{0.0f, 0.3f}, config), 1u);              // one gap only
  config.max_speakers = 2;
  // With at most 2 speakers only the first two gaps count. Both are 0.01, and the tie goes to the
  // smaller number.
  EXPECT_EQ(choose_speaker_count(values, config), 1u);
  config.num_speakers = 4;
  // A fixed count wins over both the gaps and the maximum of 2 that is still set.
  EXPECT_EQ(choose_speaker_count(values, config), 4u);
}

TEST(DiarizationClustering, RefinementPasses) {
  // Sizes 10, 3, 10: the three go to the nearer large cluster.
  {
    std::vector<std::vector<float>> e;
    for (int i = 0; i < 10; ++i) e.push_back(unit2(0.0f));
    for (int i = 0; i < 3; ++i) e.push_back(unit2(1.2f));
    for (int i = 0; i < 10; ++i) e.push_back(unit2(1.5f));
    const auto items = windows_of(e);
    Labels labels(23, 5);
    std::fill(labels.begin() + 10, labels.begin() + 13, 9);
    std::fill(labels.begin() + 13, labels.end(), 2);
    // The three windows at angle 1.2 are 0.3 away from the cluster at 1.5 but 1.2 away from the
    // one at 0, so label 2 grows from 10 windows to 13.
    dissolve_small_clusters(items, labels, 4);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), 2u), 13);
    // A cluster of exactly 4 still counts as small. Here both are small and no large one is left
    // to take them, so all windows end as speaker 0.
    Labels small{1, 1, 1, 1, 2, 2, 2, 2};
    dissolve_small_clusters(windows_of(std::vector<std::vector<float>>(8, unit2(0))), small, 4);
    EXPECT_EQ(small, Labels(8, 0));
  }
  // Centroid cosine exactly at the threshold merges; just below does not.
  {
    const auto items = windows_of({unit2(0.0f), unit2(std::acos(0.8f))});
    Labels labels{3, 7};
    // The threshold is computed from the same two vectors, so it carries the same rounding as the
    // similarity it is compared with; a literal 0.8f might miss equality.
    merge_similar_clusters(items, labels, cosine(unit2(0.0f), unit2(std::acos(0.8f))));
    EXPECT_EQ(labels, (Labels{3, 3}));
    labels = {3, 7};
    merge_similar_clusters(items, labels, 0.81f);
    EXPECT_EQ(labels, (Labels{3, 7}));
  }
  // A run of 2 windows of A between runs of B, all touching in time.
  {
    const auto b = unit2(0.0f);
    const auto a = unit2(1.5f);
    const auto between = unit2(0.3f);  // nearer B than A by more than 0.1
    auto build = [&](std::size_t b_run) {
      std::vector<std::vector<float>> e;
      Labels labels;
      // With runs of 5 the indices are 0-4 for B, 5-6 for the short run, 7-11 for B again and
      // 12-17 for A's own windows.
      for (std::size_t i = 0; i < b_run; ++i) e.push_back(b), labels.push_back(1);
      for (int i = 0; i < 2; ++i) e.push_back(between), labels.push_back(0);
      for (std::size_t i = 0; i < b_run; ++i) e.push_back(b), labels.push_back(1);
      // Without these six windows, label 0 would consist of nothing but the run under test and
      // could not stand for a different voice.
      for (int i = 0; i < 6; ++i) e.push_back(a), labels.push_back(0);  // A's own windows, after a gap
      auto items = windows_of(e);
      // Start and end move together by 100 s, so the windows keep their length but no longer touch
      // the last run of B.
      for (std::size_t i = 2 * b_run + 2; i < items.size(); ++i) items[i].start_ms += 100000, items[i].end_ms += 100000;
      return std::pair{items, labels};
    };
    auto [items5, labels5] = build(5);
    smooth_short_runs(items5, labels5);
    EXPECT_EQ(labels5[5], 1u);
    EXPECT_EQ(labels5[6], 1u);
    auto [items2, labels2] = build(2);
    smooth_short_runs(items2, labels2);
    // With runs of 2 the short run sits at indices 2 and 3 and keeps its label, although its voice
    // is as near to B as before.
    EXPECT_EQ(labels2[2], 0u);  // neighbours of 2 windows do not count
  }
  Labels renumbered{7, 7, 3, 9, 3};
  // New numbers are handed out in reading order: 7 becomes 0, 3 becomes 1 and 9 becomes 2.
  renumber_by_first_appearance(renumbered);
  EXPECT_EQ(renumbered, (Labels{0, 0, 1, 2, 1}));
}

TEST(DiarizationClustering, HybridPathsAndEdgeCases) {
  SpeakerDiarizationConfig config;
  EXPECT_TRUE(cluster_speakers({}, config).empty());
  EXPECT_EQ(cluster_speakers(windows_of({unit2(0)}), config), (Labels{0}));

  for (std::size_t per : {13u, 40u, 300u}) {  // 39 windows (agglomerative), 120 and 900 (spectral)
    const auto items = voices(3, per, 32, 0.08f, 11);
    const Labels labels = cluster_speakers(items, config);
    Labels truth;
    // The blocks follow the speakers' order and labels are numbered by first appearance, so the
    // exact labels can be expected, not merely the same grouping.
    for (std::uint64_t s = 0; s < 3; ++s) truth.insert(truth.end(), per, s);
    EXPECT_EQ(labels, truth) << per << " windows per speaker";
  }

  // A fixed count above what the windows support: every window alone, all small, all speaker 0.
  SpeakerDiarizationConfig fifty;
  fifty.num_speakers = 50;
  EXPECT_EQ(cluster_speakers(voices(3, 10, 8, 0.4f, 12), fifty), Labels(30, 0));
  SpeakerDiarizationConfig zero;
  // A fixed count of zero yields one speaker for all 60 windows, not an empty result.
  zero.num_speakers = 0;
  EXPECT_EQ(cluster_speakers(voices(2, 30, 8, 0.4f, 13), zero), Labels(60, 0));
}

TEST(DiarizationClustering, NeverMoreThanFifteenSpeakers) {
  // Twenty clear voices with a fixed count of twenty: the five last merge into their nearest.
  SpeakerDiarizationConfig config;
  config.num_speakers = 20;
  // Switches off the merging of similar clusters, so that only the cap can bring twenty speakers
  // down to fifteen.
  config.merge_threshold.reset();
  const auto items = voices(20, 6, 64, 0.05f, 14);
  const Labels labels = cluster_speakers(items, config);
  EXPECT_EQ(*std::max_element(labels.begin(), labels.end()), 14u);
  // The first fifteen voices keep their own speaker.
  for (std::size_t s = 0; s < 15; ++s) EXPECT_EQ(labels[s * 6], s);
  // Stored numbers start at 1 and stop at 15, so a label far out of range such as 99 also becomes
  // 15.
  EXPECT_EQ(stored_speaker_number(0), 1);
  EXPECT_EQ(stored_speaker_number(14), 15);
  EXPECT_EQ(stored_speaker_number(99), 15);
}

}  // namespace
}  // namespace brevo::transcribe
