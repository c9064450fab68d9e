/*
 * Multiplies a graph's scaled Laplacian by a block of column vectors without building the matrix.
 * The constructor flattens the edge list into one run of neighbours per window and renumbers the
 * windows component by component; load copies U into that numbering as eight-column lines, and
 * apply_slab accumulates each row there and writes it back under the window's own index. Only
 * lines_ changes after construction, so every load of a product has to finish before the first
 * apply reads neighbours' rows.
 */
#include "transcribe_core/speaker_diarization/row_laplacian.h"

#include <algorithm>

#include "transcribe_core/speaker_diarization/cluster_workers.h"

namespace brevo::transcribe {

namespace {

// acc −= factor × row and acc = factor × row over one slab row: the same operations per element
// as Eigen's row expressions, four elements at a time. Built for AVX2 where present, never with
// fused multiply-add (which would round differently).
using Quad = double __attribute__((vector_size(4 * sizeof(double))));
// kSlabWidth has to stay a multiple of this, or the quads in apply_slab would miss the end of a
// line.
constexpr std::size_t kQuad = 4;

// Rows cut into this many parts, whatever the number of threads.
constexpr std::size_t kRowParts = 64;

}  // namespace

// Edge ends index the arrays directly, so each must be below node_count; scale divides every
// degree and weight, so it must not be zero.
RowLaplacian::RowLaplacian(const SimilarityGraph& graph, double scale, std::size_t width)
    : n_(graph.node_count),
      width_(width),
      slabs_((width + kSlabWidth - 1) / kSlabWidth),
      parts_(kRowParts),
      order_(graph.node_count),
      starts_(graph.node_count + 1, 0),
      diagonal_(graph.node_count),
      lines_(slabs_ * graph.node_count) {
  // Every window's neighbours in edge-list order, by window.
  std::vector<std::size_t> own_starts(n_ + 1, 0);
  // Counts go one slot up so that the running sum turns slot i into the start of window i's run.
  // Edges (0, 1) and (0, 2) on three windows count as 0, 2, 1, 1 and sum to 0, 2, 3, 4: window 0
  // owns entries 0 and 1.
  for (const auto& e : graph.edges) {
    ++own_starts[e.i + 1];
    ++own_starts[e.j + 1];
  }
  for (std::size_t i = 0; i < n_; ++i) own_starts[i + 1] += own_starts[i];
  std::vector<std::uint32_t> own_neighbours(own_starts.back());
  std::vector<double> own_weights(own_starts.back());
  std::vector<std::size_t> fill(own_starts.begin(), own_starts.end() - 1);
  for (const auto& e : graph.edges) {
    const double w = static_cast<double>(e.weight) / scale;
    own_neighbours[fill[e.i]] = static_cast<std::uint32_t>(e.j);
    own_weights[fill[e.i]++] = w;
    own_neighbours[fill[e.j]] = static_cast<std::uint32_t>(e.i);
    own_weights[fill[e.j]++] = w;
  }
  fill = {};

  // Breadth-first from the lowest window not yet reached: components one after another.
  std::vector<std::uint32_t> position(n_, 0);
  std::vector<bool> reached(n_, false);
  std::size_t placed = 0;
  for (std::size_t start = 0; start < n_; ++start) {
    if (reached[start]) continue;
    reached[start] = true;
    order_[placed++] = static_cast<std::uint32_t>(start);
    // order_ is the queue as well as the result: head walks the entries while placed grows ahead
    // of it, and the component is complete when they meet. Windows are marked when placed, not
    // when visited, so none enters twice.
    for (std::size_t head = placed - 1; head < placed; ++head) {
      const std::uint32_t i = order_[head];
      for (std::size_t at = own_starts[i]; at < own_starts[i + 1]; ++at) {
        const std::uint32_t j = own_neighbours[at];
        if (reached[j]) continue;
        reached[j] = true;
        order_[placed++] = j;
      }
    }
  }
  // The inverse of order_: {0, 3, 1, 2} gives positions {0, 2, 3, 1}.
  for (std::size_t r = 0; r < n_; ++r) position[order_[r]] = static_cast<std::uint32_t>(r);

  neighbours_.resize(own_neighbours.size());
  weights_.resize(own_weights.size());
  for (std::size_t r = 0; r < n_; ++r) {
    const std::uint32_t i = order_[r];
    diagonal_[r] = graph.degrees[i] / scale;
    std::size_t at = starts_[r];
    // Neighbours are renamed to positions but keep their edge-list order; sorting them would
    // reorder the subtractions in apply_slab and could change the rounding.
    for (std::size_t from = own_starts[i]; from < own_starts[i + 1]; ++from, ++at) {
      neighbours_[at] = position[own_neighbours[from]];
      weights_[at] = own_weights[from];
    }
    starts_[r + 1] = at;
  }
}

void RowLaplacian::load(const Eigen::MatrixXd& u, std::size_t part) {
  const PartRange range = part_range(n_, parts_, part);
  for (std::size_t s = 0; s < slabs_; ++s) {
    Line* lines = lines_.data() + s * n_;
    for (std::size_t k = 0; k < kSlabWidth; ++k) {
      const std::size_t column = s * kSlabWidth + k;
      // Lanes past the last column are zeroed so that apply_slab can work on full lines. Width 10
      // makes two slabs, the second with columns 8 and 9 and six zero lanes.
      if (column >= width_) {
        for (std::size_t r = range.begin; r < range.end; ++r) lines[r].v[k] = 0.0;
        continue;
      }
      const double* source = u.col(static_cast<Eigen::Index>(column)).data();
      for (std::size_t r = range.begin; r < range.end; ++r) lines[r].v[k] = source[order_[r]];
    }
  }
}

// `au` must already be n × width, since the rows are written through its raw pointer with no
// resize.
void RowLaplacian::apply(RowBlock& au, std::size_t part) const {
  const PartRange range = part_range(n_, parts_, part);
  for (std::size_t s = 0; s < slabs_; ++s) apply_slab(au.data(), s, range.begin, range.end);
}

void RowLaplacian::multiply(const Eigen::MatrixXd& u, RowBlock& au) {
  // Two full passes, because a row may need a neighbour from a later part, whose lines would
  // otherwise still hold the previous U.
  for (std::size_t part = 0; part < parts_; ++part) load(u, part);
  for (std::size_t part = 0; part < parts_; ++part) apply(au, part);
}

void RowLaplacian::apply_slab(double* __restrict au, std::size_t slab, std::size_t first, std::size_t last) const {
  constexpr std::size_t kQuads = kSlabWidth / kQuad;
  const Line* lines = lines_.data() + slab * n_;
  const std::size_t column = slab * kSlabWidth;
  const std::size_t columns = std::min(kSlabWidth, width_ - column);
  for (std::size_t r = first; r < last; ++r) {
    Quad acc[kQuads];
    for (std::size_t q = 0; q < kQuads; ++q) {
      Quad v;
      __builtin_memcpy(&v, lines[r].v + q * kQuad, sizeof v);
      acc[q] = diagonal_[r] * v;
    }
    const std::size_t end = starts_[r + 1];
    for (std::size_t at = starts_[r]; at < end; ++at) {
      // Neighbours' lines are scattered, so the one eight entries ahead is requested early; the
      // test keeps the index within this row's run.
      if (at + 8 < end) __builtin_prefetch(lines + neighbours_[at + 8]);
      const double* other = lines[neighbours_[at]].v;
      const double w = weights_[at];
      for (std::size_t q = 0; q < kQuads; ++q) {
        Quad v;
        __builtin_memcpy(&v, other + q * kQuad, sizeof v);
        acc[q] -= w * v;
      }
    }
    // Copies only the real columns: at width 10 the second slab stores two doubles, as a full
    // eight would spill into the next window's row.
    __builtin_memcpy(au + order_[r] * width_ + column, acc, columns * sizeof(double));
  }
}

}  // namespace brevo::transcribe
