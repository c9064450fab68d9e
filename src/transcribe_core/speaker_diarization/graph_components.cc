#include "transcribe_core/speaker_diarization/graph_components.h"

#include <numeric>

namespace brevo::transcribe {

namespace {

// Union–find with path halving; the root of a set is its smallest member, so that the sets come
// out numbered by their smallest window whatever the order of the edges.
class DisjointWindows {
 public:
  explicit DisjointWindows(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t root(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void join(std::size_t a, std::size_t b) {
    a = root(a);
    b = root(b);
    if (a < b) parent_[b] = a;
    if (b < a) parent_[a] = b;
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

std::vector<std::vector<int>> connected_components(const SimilarityGraph& graph) {
  const std::size_t n = graph.node_count;
  DisjointWindows sets(n);
  for (const auto& e : graph.edges) sets.join(static_cast<std::size_t>(e.i), static_cast<std::size_t>(e.j));
  constexpr std::size_t kUnnumbered = static_cast<std::size_t>(-1);
  std::vector<std::size_t> number(n, kUnnumbered);
  std::vector<std::vector<int>> parts;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t r = sets.root(i);  // r ≤ i: a part is numbered at its smallest window
    if (number[r] == kUnnumbered) {
      number[r] = parts.size();
      parts.emplace_back();
    }
    parts[number[r]].push_back(static_cast<int>(i));
  }
  return parts;
}

}  // namespace brevo::transcribe
