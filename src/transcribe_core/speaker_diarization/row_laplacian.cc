#include "transcribe_core/speaker_diarization/row_laplacian.h"

namespace brevo::transcribe {

namespace {

// target[k] −= factor × source[k] and out[k] = factor × row[k] over one row of
// a block: the same operations per element as Eigen's row expressions, without their per-call
// overhead, four elements at a time. Built for AVX2 where present, never with fused
// multiply-add (which would round differently).
using Quad = double __attribute__((vector_size(4 * sizeof(double))));
constexpr std::size_t kQuad = 4;

BREVO_AVX2_CLONES void subtract_scaled(double* __restrict target, const double* __restrict source, double factor,
                                       std::size_t count) {
  std::size_t k = 0;
  for (; k + kQuad <= count; k += kQuad) {
    Quad t;
    Quad v;
    __builtin_memcpy(&t, target + k, sizeof t);
    __builtin_memcpy(&v, source + k, sizeof v);
    t -= factor * v;
    __builtin_memcpy(target + k, &t, sizeof t);
  }
  for (; k < count; ++k) target[k] -= factor * source[k];
}
BREVO_AVX2_CLONES void scale_row(double* __restrict out, const double* __restrict row, double factor,
                                 std::size_t count) {
  std::size_t k = 0;
  for (; k + kQuad <= count; k += kQuad) {
    Quad t;
    __builtin_memcpy(&t, row + k, sizeof t);
    t = factor * t;
    __builtin_memcpy(out + k, &t, sizeof t);
  }
  for (; k < count; ++k) out[k] = factor * row[k];
}

}  // namespace

RowLaplacian::RowLaplacian(const SimilarityGraph& graph, double scale)
    : starts_(graph.node_count + 1, 0), diagonal_(graph.node_count) {
  for (std::size_t i = 0; i < graph.node_count; ++i) diagonal_[i] = graph.degrees[i] / scale;
  for (const auto& e : graph.edges) {
    ++starts_[e.i + 1];
    ++starts_[e.j + 1];
  }
  for (std::size_t i = 0; i < graph.node_count; ++i) starts_[i + 1] += starts_[i];
  neighbours_.resize(starts_.back());
  weights_.resize(starts_.back());
  std::vector<std::size_t> fill(starts_.begin(), starts_.end() - 1);
  for (const auto& e : graph.edges) {
    const double w = static_cast<double>(e.weight) / scale;
    neighbours_[fill[e.i]] = static_cast<std::uint32_t>(e.j);
    weights_[fill[e.i]++] = w;
    neighbours_[fill[e.j]] = static_cast<std::uint32_t>(e.i);
    weights_[fill[e.j]++] = w;
  }
}

void RowLaplacian::apply(const RowBlock& rows, RowBlock& au, std::size_t first, std::size_t last) const {
  const auto width = static_cast<std::size_t>(rows.cols());
  if (width == kKeptWidth) {
    apply_kept(rows.data(), au.data(), first, last);
    return;
  }
  for (std::size_t i = first; i < last; ++i) {
    double* out = au.row(static_cast<Eigen::Index>(i)).data();
    scale_row(out, rows.row(static_cast<Eigen::Index>(i)).data(), diagonal_[i], width);
    for (std::size_t at = starts_[i]; at < starts_[i + 1]; ++at)
      subtract_scaled(out, rows.row(static_cast<Eigen::Index>(neighbours_[at])).data(), weights_[at], width);
  }
}

void RowLaplacian::apply_kept(const double* __restrict rows, double* __restrict au, std::size_t first,
                              std::size_t last) const {
  constexpr std::size_t kQuads = kKeptWidth / kQuad;
  for (std::size_t i = first; i < last; ++i) {
    Quad acc[kQuads];
    const double* own = rows + i * kKeptWidth;
    for (std::size_t q = 0; q < kQuads; ++q) {
      Quad v;
      __builtin_memcpy(&v, own + q * kQuad, sizeof v);
      acc[q] = diagonal_[i] * v;
    }
    for (std::size_t at = starts_[i]; at < starts_[i + 1]; ++at) {
      if (at + 4 < starts_[i + 1]) __builtin_prefetch(rows + neighbours_[at + 4] * kKeptWidth);
      const double* other = rows + neighbours_[at] * kKeptWidth;
      const double w = weights_[at];
      for (std::size_t q = 0; q < kQuads; ++q) {
        Quad v;
        __builtin_memcpy(&v, other + q * kQuad, sizeof v);
        acc[q] -= w * v;
      }
    }
    __builtin_memcpy(au + i * kKeptWidth, acc, sizeof acc);
  }
}

}  // namespace brevo::transcribe
