/*
 * Turns window embeddings into one speaker label per window. Inputs of at least
 * kSpectralMinWindows windows become a sparse similarity graph, whose spectral rows go through
 * k-means; smaller inputs, and those where the spectral step gives nothing, go through
 * agglomerative clustering. Both paths meet in the same clean-up, which edits the label vector in
 * place: small clusters are dissolved, similar ones merged, short runs smoothed, and the labels
 * are then renumbered and capped. Renumbering must come before the cap, which reads a label as its
 * rank of first appearance. Similarities and distances are mostly compared through an integer key
 * of the float and ties have fixed winners, which keeps the result repeatable.
 */
#include "transcribe_core/speaker_diarization/speaker_clustering.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <tuple>

#include "base/log/log.h"
#include "transcribe_core/log_channels.h"
#include "transcribe_core/speaker_diarization/agglomerative_clustering.h"
#include "transcribe_core/speaker_diarization/pairwise_similarity.h"

namespace brevo::transcribe {

namespace {

// Stands for a cosine that cannot be computed; it sorts below every finite cosine, so such a pair
// wins only when nothing better exists.
constexpr float kNegInf = -std::numeric_limits<float>::infinity();

// The IEEE total order of floats as a signed integer key.
std::int32_t total_order_key(float v) {
  auto bits = std::bit_cast<std::int32_t>(v);
  // The arithmetic shift gives all ones for a negative value, so its lower 31 bits are flipped and
  // larger magnitudes sort lower; non-negative values stay as they are. -0.0f becomes -1 and +0.0f
  // stays 0, so the two zeros are ordered too. The sign bit is never changed, which is why a
  // second application restores the input.
  bits ^= static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  return bits;
}

// A kept neighbour packed as one integer: the similarity's total-order key (made unsigned) above
// the neighbour index, so that integer order is the order "similarity, then index".
std::uint64_t pack_neighbour(float similarity, std::uint64_t index) {
  // Flipping the sign bit turns signed order into unsigned order: the key 0 of 0.0f becomes
  // 0x80000000, and negative similarities land below it. The index must fit in 32 bits, or it
  // would spill into the similarity half.
  const auto key = static_cast<std::uint32_t>(total_order_key(similarity)) ^ 0x80000000u;
  return (std::uint64_t{key} << 32) | index;
}
float neighbour_similarity(std::uint64_t packed) {
  // The key mapping is its own inverse.
  return std::bit_cast<float>(
      total_order_key(std::bit_cast<float>(static_cast<std::uint32_t>(packed >> 32) ^ 0x80000000u)));
}
std::uint64_t neighbour_index(std::uint64_t packed) { return packed & 0xffffffffu; }

// Per window, the k largest offers as a bounded min-heap whose top is the weakest kept one; all
// heaps in one block of memory. Each window's fill and weakest kept offer are also held apart in
// a small array, so that the many offers a full heap turns away are judged without touching the
// heap (the one-thread graph offers every pair to both ends, the far end's heap at random).
class NeighbourHeaps {
 public:
  // The heap of window w occupies the slots from w * capacity on, so different windows never share
  // a slot and threads can fill different heaps without locking.
  NeighbourHeaps(std::size_t n, std::size_t capacity) : capacity_(capacity), heads_(n), entries_(n * capacity) {}
  // Keeps the offer if there is room or if it beats the weakest kept one. With capacity 2, the
  // offers 5, 9, 7 give [5], then [5, 9], then 7 replaces 5 at the top and the heap is [7, 9].
  // Nothing checks for repeats, so a caller must offer each neighbour only once per window.
  void offer(std::size_t w, std::uint64_t packed) {
    if (capacity_ == 0) return;
    Head& head = heads_[w];
    // The stored weakest value counts only when the heap is full; before that, any offer is
    // accepted.
    if (head.size == capacity_ && packed <= head.weakest) return;
    std::uint64_t* heap = entries_.data() + w * capacity_;
    // While there is room, the new value rises from the end: larger parents move down until one is
    // no larger than it.
    if (head.size < capacity_) {
      std::size_t at = head.size++;
      while (at > 0) {
        const std::size_t parent = (at - 1) / 2;
        if (heap[parent] <= packed) break;
        heap[at] = heap[parent];
        at = parent;
      }
      heap[at] = packed;
    } else {
      // When full, the top is dropped and the new value sinks from the root, with the smaller
      // child moving up each time so that the minimum stays on top.
      std::size_t at = 0;
      for (;;) {
        std::size_t child = 2 * at + 1;
        if (child >= capacity_) break;
        if (child + 1 < capacity_ && heap[child + 1] < heap[child]) ++child;
        if (heap[child] >= packed) break;
        heap[at] = heap[child];
        at = child;
      }
      heap[at] = packed;
    }
    head.weakest = heap[0];
  }
  // The values come in heap order, not sorted, and the span points into this object's memory, so
  // it must not be used after the heaps are replaced.
  std::span<const std::uint64_t> kept(std::size_t w) const { return {entries_.data() + w * capacity_, heads_[w].size}; }

 private:
  struct Head {
    std::uint64_t weakest = 0;  // the heap's top, once it is full
    std::size_t size = 0;
  };
  std::size_t capacity_;
  std::vector<Head> heads_;
  std::vector<std::uint64_t> entries_;
};

float norm(std::span<const float> v) {
  float sum = 0.0f;
  for (float x : v) sum += x * x;
  return std::sqrt(sum);
}

// Adds only the common length, so an empty embedding contributes nothing, although callers may
// still count its window.
void add_into(std::vector<float>& sum, std::span<const float> v) {
  const std::size_t n = std::min(sum.size(), v.size());
  for (std::size_t i = 0; i < n; ++i) sum[i] += v[i];
}

// The set makes the result ascending, which the merge step relies on to let the lower label of a
// pair survive.
std::vector<std::uint64_t> distinct_labels(std::span<const std::uint64_t> labels) {
  std::set<std::uint64_t> set(labels.begin(), labels.end());
  return {set.begin(), set.end()};
}

// The length comes from a alone, so b must be at least as long.
float squared_distance(std::span<const float> a, std::span<const float> b) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const float d = a[i] - b[i];
    sum += d * d;
  }
  return sum;
}

}  // namespace

// Neighbours kept per window: about 1.2 percent of n, but at least 5 once n reaches 6. For n = 40,
// m is 39, is lowered to 34, and 5 remain; for n = 1010, m is 997 and 12 remain. For n from 1 to 5
// the unsigned n - 6 wraps to a huge value, the minimum leaves m alone and the result is 0.
std::size_t neighbour_count(std::size_t n) {
  auto m = static_cast<std::size_t>(static_cast<float>(n) * 0.988f);
  m = std::min(m, n - 6);
  return n - m - 1;
}

SimilarityGraph build_similarity_graph(std::span<const WindowEmbedding> items) {
  ClusterWorkers one_thread(1);
  return build_similarity_graph(items, one_thread);
}

SimilarityGraph build_similarity_graph(std::span<const WindowEmbedding> items, ClusterWorkers& workers) {
  const std::size_t n = items.size();
  const std::size_t k = neighbour_count(n);
  NeighbourHeaps heaps(n, k);
  // The kept sets do not depend on the order of offers, and equal kept sets give the same graph
  // below. One thread offers every pair to both ends (each product once); several threads each
  // fill whole heaps of their own windows from full rows (each product twice, no shared heap).
  const bool whole_rows =
      workers.threads() > 1 &&
      for_each_similarity_row(items, workers, RowSpan::Whole, [&](std::size_t i, std::span<const float> dots) {
        for (std::size_t j = 0; j < dots.size(); ++j) {
          // A whole row also holds the window's similarity to itself, which must not take up one
          // of the k places.
          if (j != i) heaps.offer(i, pack_neighbour(dots[j], j));
        }
      });
  if (!whole_rows) {
    for_each_similarity_row(items, [&](std::size_t i, std::span<const float> dots) {
      for (std::size_t t = 0; t < dots.size(); ++t) {
        // A row here holds only the windows after i, so entry t belongs to window i + 1 + t: in
        // row 3, entry 0 is window 4.
        const std::size_t j = i + 1 + t;
        heaps.offer(i, pack_neighbour(dots[t], j));
        heaps.offer(j, pack_neighbour(dots[t], i));
      }
    });
  }
  // Each side contributes half of its kept similarity to the undirected edge; both halves of
  // a pair kept by both sides are the same value. Edges are bucketed by their first end, then
  // ordered by the second within a bucket.
  std::vector<std::size_t> starts(n + 1, 0);
  // Counts go one slot to the right so that the running sum below turns them into start offsets:
  // bucket sizes 2, 0, 3 give starts 0, 2, 2, 5. The last entry is then the total number of
  // halves.
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto packed : heaps.kept(i)) ++starts[std::min<std::uint64_t>(i, neighbour_index(packed)) + 1];
  }
  for (std::size_t i = 0; i < n; ++i) starts[i + 1] += starts[i];
  struct Half {
    std::uint64_t j;
    float weight;
  };
  std::vector<Half> halves(starts[n]);
  {
    // A separate write position per bucket, because starts is still needed unchanged to find the
    // bucket limits later.
    std::vector<std::size_t> fill(starts.begin(), starts.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
      for (const auto packed : heaps.kept(i)) {
        const std::uint64_t other = neighbour_index(packed);
        // A similarity of 0.8 kept by both windows adds up to an edge of 0.8; kept by only one of
        // them, the edge weighs 0.4.
        const float half = 0.5f * neighbour_similarity(packed);
        if (other > i) {
          halves[fill[i]++] = {other, half};
        } else {
          halves[fill[other]++] = {i, half};
        }
      }
    }
  }
  // Frees the heap memory before the edge list is filled; everything needed from it is already in
  // halves.
  heaps = NeighbourHeaps(0, 0);
  SimilarityGraph graph;
  graph.node_count = n;
  graph.edges.reserve(halves.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto first = halves.begin() + static_cast<std::ptrdiff_t>(starts[i]);
    const auto last = halves.begin() + static_cast<std::ptrdiff_t>(starts[i + 1]);
    // At most two halves share the same j, and they hold the same weight, so their relative order
    // does not matter.
    std::sort(first, last, [](const Half& a, const Half& b) { return a.j < b.j; });
    for (auto h = first; h != last; ++h) {
      // Both ends are compared because the previous bucket may have ended with the same second
      // window.
      if (!graph.edges.empty() && graph.edges.back().i == i && graph.edges.back().j == h->j) {
        graph.edges.back().weight += h->weight;
      } else {
        // Adding to 0.0f turns a negative zero into a positive one and leaves other weights
        // unchanged.
        graph.edges.push_back({i, h->j, 0.0f + h->weight});
      }
    }
  }
  graph.degrees.assign(n, 0.0);
  for (const auto& e : graph.edges) {
    // Similarities can be negative; absolute values keep them from cancelling positive ones in the
    // degree.
    const double w = std::abs(static_cast<double>(e.weight));
    graph.degrees[e.i] += w;
    graph.degrees[e.j] += w;
  }
  return graph;
}

// Without a fixed count, the result a is the number of eigenvalues before the widest gap. For 0,
// 0.05, 0.6, 0.7 and a maximum of 3, the gaps are 0.05, 0.55 and 0.1, so the answer is 2. Equal
// gaps keep the smaller count.
std::size_t choose_speaker_count(std::span<const float> eigenvalues, const SpeakerDiarizationConfig& config) {
  const std::size_t e = eigenvalues.size();
  if (config.num_speakers) return std::min<std::size_t>(e, std::max<std::uint64_t>(*config.num_speakers, 1));
  if (e == 0) return 1;
  // The gap for a speakers needs eigenvalue a as well, so at most e - 1 speakers can be judged.
  const std::size_t w = std::min<std::size_t>(e - 1, std::max<std::uint64_t>(config.max_speakers, 1));
  if (w < 2) return 1;
  std::size_t best = 1;
  float best_gap = eigenvalues[1] - eigenvalues[0];
  for (std::size_t a = 2; a <= w; ++a) {
    const float gap = eigenvalues[a] - eigenvalues[a - 1];
    if (gap > best_gap) {
      best_gap = gap;
      best = a;
    }
  }
  return best;
}

// Expects rows of equal length. There are never more clusters than rows, and no rows give an empty
// result.
SpeakerLabels kmeans_labels(std::vector<std::vector<float>> rows, std::size_t k) {
  const std::size_t n = rows.size();
  const std::size_t clusters = std::min(n, std::max<std::size_t>(k, 1));
  if (clusters <= 1) return SpeakerLabels(n, 0);

  // Farthest-point seeding from row 0: deterministic, no random draw.
  std::vector<std::vector<float>> centroids{rows[0]};
  std::vector<float> nearest(n, std::numeric_limits<float>::infinity());
  while (centroids.size() < clusters) {
    std::size_t pick = 0;
    // Starting below zero lets a row at distance 0 be picked, so rows that are all equal still
    // yield the requested number of centroids. Among equal distances the first row wins.
    float pick_distance = -1.0f;
    for (std::size_t r = 0; r < n; ++r) {
      // Only the newest centroid is compared, since nearest already holds the minimum over the
      // earlier ones.
      nearest[r] = std::min(nearest[r], squared_distance(rows[r], centroids.back()));
      if (total_order_key(nearest[r]) > total_order_key(pick_distance)) {
        pick_distance = nearest[r];
        pick = r;
      }
    }
    centroids.push_back(rows[pick]);
  }

  SpeakerLabels assigned(n, 0);
  bool first = true;
  for (int pass = 0; pass < 100; ++pass) {
    // The first pass always counts as changed; otherwise rows that all stay on label 0 would end
    // the loop before any mean is taken.
    bool changed = first;
    first = false;
    for (std::size_t r = 0; r < n; ++r) {
      std::size_t best = 0;
      auto best_key = total_order_key(squared_distance(rows[r], centroids[0]));
      for (std::size_t c = 1; c < clusters; ++c) {
        const auto key = total_order_key(squared_distance(rows[r], centroids[c]));
        if (key < best_key) {
          best_key = key;
          best = c;
        }
      }
      if (assigned[r] != best) changed = true;
      assigned[r] = best;
    }
    if (!changed) break;
    const std::size_t dim = rows[0].size();
    std::vector<std::vector<float>> sums(clusters, std::vector<float>(dim, 0.0f));
    std::vector<std::size_t> counts(clusters, 0);
    for (std::size_t r = 0; r < n; ++r) {
      add_into(sums[assigned[r]], rows[r]);
      ++counts[assigned[r]];
    }
    for (std::size_t c = 0; c < clusters; ++c) {
      // A cluster that lost all its rows has no mean to divide by, so it restarts from the row
      // with its own number.
      if (counts[c] == 0) {
        centroids[c] = rows[c % n];
        continue;
      }
      for (auto& v : sums[c]) v /= static_cast<float>(counts[c]);
      centroids[c] = std::move(sums[c]);
    }
  }
  return assigned;
}

float cosine(std::span<const float> a, std::span<const float> b) {
  const float na = norm(a);
  const float nb = norm(b);
  if (na <= 1e-12f || nb <= 1e-12f) return kNegInf;
  return embedding_dot(a, b) / (na * nb);
}

// The vector length is taken from the first window. A label that no window carries gives a zero
// vector, for which cosine returns −∞.
std::vector<float> cluster_centroid(std::span<const WindowEmbedding> items, std::span<const std::uint64_t> labels,
                                    std::uint64_t label) {
  const std::size_t m = std::min(items.size(), labels.size());
  std::vector<float> sum(items.empty() ? 0 : items[0].embedding.size(), 0.0f);
  std::size_t count = 0;
  for (std::size_t w = 0; w < m; ++w) {
    if (labels[w] != label) continue;
    add_into(sum, items[w].embedding);
    ++count;
  }
  if (count > 0) {
    for (auto& v : sum) v /= static_cast<float>(count);
  }
  return sum;
}

CentroidMap speaker_centroids(std::span<const WindowEmbedding> items, std::span<const std::uint64_t> labels) {
  const std::size_t m = std::min(items.size(), labels.size());
  struct Sums {
    std::vector<float> interior;
    std::vector<float> all;
  };
  std::map<std::uint64_t, Sums> sums;
  const auto accumulate = [](std::vector<float>& sum, std::span<const float> v) {
    if (sum.empty()) {
      sum.assign(v.begin(), v.end());
    } else {
      add_into(sum, v);
    }
  };
  for (std::size_t w = 0; w < m; ++w) {
    const std::uint64_t label = labels[w];
    // A missing neighbour at either end counts as the same label. With labels 0 0 1 1 1 0, only
    // window 0 is interior for speaker 0 and only window 3 for speaker 1.
    const bool before_same = w == 0 || labels[w - 1] == label;
    const bool after_same = w + 1 >= labels.size() || labels[w + 1] == label;
    auto& s = sums[label];
    // An empty window embedding still marks the label as present.
    accumulate(s.all, items[w].embedding);
    if (before_same && after_same) accumulate(s.interior, items[w].embedding);
  }
  CentroidMap out;
  for (auto& [label, s] : sums) {
    std::vector<float> v = s.interior.empty() ? std::move(s.all) : std::move(s.interior);
    // The lower bound keeps a zero centroid at zero instead of dividing by zero.
    const float length = std::max(norm(v), 1e-12f);
    for (auto& x : v) x /= length;
    out.emplace(label, std::move(v));
  }
  return out;
}

// Mean dot product of the windows from start up to but not including end with the label's
// centroid; it is a mean cosine when the embeddings have unit length. The range must not be empty,
// and the label must be in the map, as at() throws otherwise.
float run_similarity(std::span<const WindowEmbedding> items, std::size_t start, std::size_t end, std::uint64_t label,
                     const CentroidMap& centroids) {
  const auto& centroid = centroids.at(label);
  float sum = 0.0f;
  for (std::size_t w = start; w < end; ++w) sum += embedding_dot(items[w].embedding, centroid);
  return sum / static_cast<float>(end - start);
}

void dissolve_small_clusters(std::span<const WindowEmbedding> items, SpeakerLabels& labels, std::uint64_t min_size) {
  std::map<std::uint64_t, std::uint64_t> counts;
  for (auto l : labels) ++counts[l];
  std::vector<std::uint64_t> large;
  bool any_small = false;
  for (const auto& [label, count] : counts) {
    // The limit itself counts as small: with min_size 2, a cluster of two windows is dissolved and
    // one of three stays.
    if (count <= min_size) {
      any_small = true;
    } else {
      large.push_back(label);
    }
  }
  if (!any_small) return;
  // With no large cluster to move to, all windows become one speaker.
  if (large.empty()) {
    std::fill(labels.begin(), labels.end(), 0);
    return;
  }
  std::vector<std::vector<float>> centroids;
  for (auto l : large) centroids.push_back(cluster_centroid(items, labels, l));
  // Moves go to a copy, so the size test for each window still reads the labels that were counted.
  // A window whose embedding has no length ties at −∞ with every centroid and goes to the largest
  // label.
  SpeakerLabels moved = labels;
  for (std::size_t w = 0; w < labels.size(); ++w) {
    if (counts[labels[w]] > min_size) continue;
    std::size_t best = 0;
    auto best_key = total_order_key(cosine(items[w].embedding, centroids[0]));
    for (std::size_t c = 1; c < large.size(); ++c) {
      const auto key = total_order_key(cosine(items[w].embedding, centroids[c]));
      if (key >= best_key) {  // the numerically largest label wins ties
        best_key = key;
        best = c;
      }
    }
    moved[w] = large[best];
  }
  labels = std::move(moved);
}

void merge_similar_clusters(std::span<const WindowEmbedding> items, SpeakerLabels& labels, float threshold) {
  // Written as a negated range test so that NaN also turns merging off.
  if (!(threshold >= 0.0f && threshold <= 1.0f)) return;
  // Each round joins only the closest pair and then recomputes the centroids from the windows,
  // because the joined cluster may now be nearer to or farther from the others. A round that does
  // not return removes one label, so the loop ends.
  for (;;) {
    const auto distinct = distinct_labels(labels);
    if (distinct.size() < 2) return;
    std::vector<std::vector<float>> centroids;
    for (auto l : distinct) centroids.push_back(cluster_centroid(items, labels, l));
    std::optional<std::pair<std::size_t, std::size_t>> best;
    float best_cos = kNegInf;
    for (std::size_t a = 0; a < distinct.size(); ++a) {
      for (std::size_t b = a + 1; b < distinct.size(); ++b) {
        const float c = cosine(centroids[a], centroids[b]);
        // Leaves out pairs without a usable cosine, NaN included; among equal cosines the first
        // pair stays.
        if (c > kNegInf && (!best || c > best_cos)) {
          best = {a, b};
          best_cos = c;
        }
      }
    }
    if (!best || !(best_cos >= threshold)) return;
    const std::uint64_t from = distinct[best->second];
    const std::uint64_t to = distinct[best->first];
    std::replace(labels.begin(), labels.end(), from, to);
  }
}

// Gives a run of one or two windows to an adjoining longer run when its windows fit that speaker
// clearly better. Centroids and decisions use the labels as they were on entry, so one relabelled
// run does not influence the next.
void smooth_short_runs(std::span<const WindowEmbedding> items, SpeakerLabels& labels) {
  const std::size_t m = std::min(items.size(), labels.size());
  if (m == 0) return;
  const CentroidMap centroids = speaker_centroids(items, labels);
  struct Run {
    std::size_t start;
    std::size_t end;
  };
  std::vector<Run> runs;
  for (std::size_t w = 0; w < m; ++w) {
    // A pause between windows ends a run even when the label stays the same.
    const bool continues = w > 0 && labels[w] == labels[w - 1] && items[w].start_ms <= items[w - 1].end_ms;
    if (continues) {
      runs.back().end = w + 1;
    } else {
      runs.push_back({w, w + 1});
    }
  }
  SpeakerLabels smoothed = labels;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    if (run.end - run.start > 2) continue;
    std::vector<const Run*> candidates;
    if (r > 0 && items[run.start].start_ms <= items[run.start - 1].end_ms) candidates.push_back(&runs[r - 1]);
    if (r + 1 < runs.size() && items[runs[r + 1].start].start_ms <= items[run.end - 1].end_ms) {
      candidates.push_back(&runs[r + 1]);
    }
    const std::uint64_t own = labels[run.start];
    std::uint64_t target = own;
    // A neighbour must beat the run's own speaker by more than 0.1. With an own similarity of 0.50
    // the bar is 0.60; a previous run at 0.65 raises it to 0.65, and a next run at 0.70 then wins.
    // On a tie the previous run stays.
    float bar = run_similarity(items, run.start, run.end, own, centroids) + 0.1f;
    for (const Run* c : candidates) {
      if (c->end - c->start < 3) continue;
      const std::uint64_t label = labels[c->start];
      const float s = run_similarity(items, run.start, run.end, label, centroids);
      if (s > bar) {
        bar = s;
        target = label;
      }
    }
    std::fill(smoothed.begin() + static_cast<std::ptrdiff_t>(run.start),
              smoothed.begin() + static_cast<std::ptrdiff_t>(run.end), target);
  }
  labels = std::move(smoothed);
}

void renumber_by_first_appearance(SpeakerLabels& labels) {
  std::map<std::uint64_t, std::uint64_t> numbers;
  for (auto& l : labels) {
    // The size is read before the insertion, so a new label gets the next free number, and a known
    // label keeps its own: 7 7 2 7 5 becomes 0 0 1 0 2.
    const auto [it, added] = numbers.try_emplace(l, numbers.size());
    l = it->second;
  }
}

void cap_speaker_count(std::span<const WindowEmbedding> items, SpeakerLabels& labels, std::uint64_t max_speakers) {
  const std::uint64_t keep = std::max<std::uint64_t>(max_speakers, 1);
  // The highest label plus one is the speaker count only because the labels have no gaps.
  const std::uint64_t count = labels.empty() ? 0 : *std::max_element(labels.begin(), labels.end()) + 1;
  if (count <= keep) return;
  std::vector<std::vector<float>> kept;
  // The kept centroids are taken before any window moves, so the order in which later speakers are
  // placed has no effect. With 17 speakers and a cap of 15, labels 15 and 16 are moved. Ties go to
  // the lower label, and the numbering stays in order of first appearance.
  for (std::uint64_t l = 0; l < keep; ++l) kept.push_back(cluster_centroid(items, labels, l));
  std::map<std::uint64_t, std::uint64_t> target;
  for (std::uint64_t l = keep; l < count; ++l) {
    const auto centroid = cluster_centroid(items, labels, l);
    std::uint64_t best = 0;
    auto best_key = total_order_key(cosine(centroid, kept[0]));
    for (std::uint64_t c = 1; c < keep; ++c) {
      const auto key = total_order_key(cosine(centroid, kept[c]));
      if (key > best_key) {
        best_key = key;
        best = c;
      }
    }
    target[l] = best;
  }
  for (auto& l : labels) {
    if (l >= keep) l = target[l];
  }
}

SpeakerLabels cluster_speakers(std::span<const WindowEmbedding> items, const SpeakerDiarizationConfig& config) {
  return cluster_speakers(items, config, clustering_thread_count());
}

SpeakerLabels cluster_speakers(std::span<const WindowEmbedding> items, const SpeakerDiarizationConfig& config,
                               std::size_t threads) {
  const std::size_t n = items.size();
  if (n == 0) return {};
  SpeakerLabels labels;
  if (n < kSpectralMinWindows) {
    labels = ahc_cluster(items, config);
  } else {
    // Threads are started only for inputs that reach the spectral path.
    ClusterWorkers workers(threads);
    const SimilarityGraph graph = build_similarity_graph(items, workers);
    // Without a fixed count, one eigenvalue more than the maximum is requested, since the gap
    // after the last allowed speaker needs it: a maximum of 10 asks for 11.
    const std::size_t requested = config.num_speakers
                                      ? std::min<std::size_t>(n, std::max<std::uint64_t>(*config.num_speakers, 1))
                                      : std::min<std::size_t>(n, std::max<std::uint64_t>(config.max_speakers, 1) + 1);
    auto spectral = spectral_embedding(graph, requested, workers);
    if (!spectral || spectral->eigenvalues.empty()) {
      log::warn(logs::kClustering, "[transcribe_core][speaker] spectral_clustering_failed fallback=ahc window_count={}",
                n);
      labels = ahc_cluster(items, config, workers);
    } else {
      const std::size_t k = choose_speaker_count(spectral->eigenvalues, config);
      for (auto& row : spectral->rows) {
        // Keeps one column per speaker and scales the row to unit length, so k-means compares
        // directions; an all-zero row is left as it is.
        row.resize(std::min(k, row.size()));
        float sum = 0.0f;
        for (float v : row) sum += v * v;
        if (sum > 0.0f) {
          const float length = std::sqrt(sum);
          for (auto& v : row) v /= length;
        }
      }
      labels = kmeans_labels(std::move(spectral->rows), k);
    }
  }

  dissolve_small_clusters(items, labels, config.min_cluster_size);
  if (config.merge_threshold) merge_similar_clusters(items, labels, *config.merge_threshold);
  // Skipped for a fixed count, as smoothing can relabel every window of a speaker who has only
  // short runs.
  if (!config.num_speakers) smooth_short_runs(items, labels);
  renumber_by_first_appearance(labels);
  // The store numbers speakers 1 to 15: a fixed count above that must not fail a transcription.
  cap_speaker_count(items, labels, kMaxStoredSpeakers);
  return labels;
}

}  // namespace brevo::transcribe
