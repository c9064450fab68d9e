#include "transcribe_core/speaker_diarization/spectral_embedding.h"
#include "transcribe_core/speaker_diarization/avx2_clones.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include "base/log/log.h"
#include "transcribe_core/log_channels.h"
#include "transcribe_core/speaker_diarization/seeded_generator.h"

namespace brevo::transcribe {

namespace {

constexpr double kShift = 0.001;
constexpr int kMaxIterations = 128;
constexpr double kTolerance = 1e-8;
constexpr std::uint64_t kSeed = 0;

struct Eigenpairs {
  Eigen::VectorXd values;
  Eigen::MatrixXd vectors;  // column c belongs to values[c]
};

bool valid_input(const SimilarityGraph& graph, std::size_t requested) {
  if (graph.node_count == 0 || requested == 0 || graph.degrees.size() != graph.node_count) return false;
  for (double d : graph.degrees) {
    if (!std::isfinite(d) || d < 0.0) return false;
  }
  for (const auto& e : graph.edges) {
    if (!std::isfinite(e.weight) || e.i >= graph.node_count || e.j >= graph.node_count) return false;
  }
  return true;
}

double laplacian_scale(const SimilarityGraph& graph) {
  double largest = 0.0;
  for (double d : graph.degrees) {
    if (!std::isnan(d)) largest = std::max(largest, d);
  }
  return largest > 0.0 ? 2.0 * largest : 1.0;
}

std::optional<Eigenpairs> dense_eigenpairs(const SimilarityGraph& graph, double scale, std::size_t count) {
  const auto n = static_cast<Eigen::Index>(graph.node_count);
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(n, n);
  for (Eigen::Index i = 0; i < n; ++i) a(i, i) = graph.degrees[static_cast<std::size_t>(i)] / scale;
  for (const auto& e : graph.edges) {
    const double w = static_cast<double>(e.weight) / scale;
    a(static_cast<Eigen::Index>(e.i), static_cast<Eigen::Index>(e.j)) -= w;
    a(static_cast<Eigen::Index>(e.j), static_cast<Eigen::Index>(e.i)) -= w;
  }
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(a);
  if (solver.info() != Eigen::Success) return std::nullopt;
  const auto c = static_cast<Eigen::Index>(count);
  return Eigenpairs{solver.eigenvalues().head(c), solver.eigenvectors().leftCols(c)};
}

Eigen::MatrixXd thin_q(const Eigen::MatrixXd& x) {
  Eigen::HouseholderQR<Eigen::MatrixXd> qr(x);
  return qr.householderQ() * Eigen::MatrixXd::Identity(x.rows(), x.cols());
}

using Factorisation = Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>>;
using RowBlock = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// target[k] −= factor × source[k], row[k] ÷= divisor and out[k] = factor × row[k] over one row of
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
BREVO_AVX2_CLONES void divide_row(double* row, double divisor, std::size_t count) {
  std::size_t k = 0;
  for (; k + kQuad <= count; k += kQuad) {
    Quad t;
    __builtin_memcpy(&t, row + k, sizeof t);
    t /= divisor;
    __builtin_memcpy(row + k, &t, sizeof t);
  }
  for (; k < count; ++k) row[k] /= divisor;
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

// A·U with A the scaled Laplacian, applied edge by edge without forming A. Rows are contiguous
// while the edges are walked; every element sees the same operations in the same order.
Eigen::MatrixXd apply_laplacian(const SimilarityGraph& graph, double scale, const Eigen::MatrixXd& u) {
  const RowBlock rows = u;
  RowBlock au(u.rows(), u.cols());
  const auto width = static_cast<std::size_t>(u.cols());
  for (Eigen::Index i = 0; i < u.rows(); ++i)
    scale_row(au.row(i).data(), rows.row(i).data(), graph.degrees[static_cast<std::size_t>(i)] / scale, width);
  for (const auto& e : graph.edges) {
    const double w = static_cast<double>(e.weight) / scale;
    const auto i = static_cast<Eigen::Index>(e.i);
    const auto j = static_cast<Eigen::Index>(e.j);
    subtract_scaled(au.row(i).data(), rows.row(j).data(), w, width);
    subtract_scaled(au.row(j).data(), rows.row(i).data(), w, width);
  }
  return au;
}

// (P⁻¹·L·Lᵀ·P)⁻¹·B for a whole block: each sweep reads the factor once and updates every
// column of a row together, instead of one pass over the factor per column. The operations
// per column are those of a column-by-column substitution.
Eigen::MatrixXd solve_block(const Factorisation& factor, const Eigen::MatrixXd& b) {
  const Eigen::SparseMatrix<double>& l = factor.matrixL().nestedExpression();
  RowBlock x = factor.permutationP() * b;
  const Eigen::Index n = l.cols();
  const auto width = static_cast<std::size_t>(x.cols());
  const int* starts = l.outerIndexPtr();
  const int* counts = l.innerNonZeroPtr();  // null when compressed
  const int* rows = l.innerIndexPtr();
  const double* values = l.valuePtr();
  double* data = x.data();
  const auto end_of = [&](Eigen::Index j) { return counts == nullptr ? starts[j + 1] : starts[j] + counts[j]; };
  // The diagonal comes first in its column.
  for (Eigen::Index j = 0; j < n; ++j) {
    double* xj = data + static_cast<std::size_t>(j) * width;
    divide_row(xj, values[starts[j]], width);
    for (int t = starts[j] + 1; t < end_of(j); ++t)
      subtract_scaled(data + static_cast<std::size_t>(rows[t]) * width, xj, values[t], width);
  }
  for (Eigen::Index j = n - 1; j >= 0; --j) {
    double* xj = data + static_cast<std::size_t>(j) * width;
    for (int t = starts[j] + 1; t < end_of(j); ++t)
      subtract_scaled(xj, data + static_cast<std::size_t>(rows[t]) * width, values[t], width);
    divide_row(xj, values[starts[j]], width);
  }
  return factor.permutationPinv() * Eigen::MatrixXd(x);
}

std::optional<Eigenpairs> sparse_eigenpairs(const SimilarityGraph& graph, double scale, std::size_t count) {
  const auto n = static_cast<Eigen::Index>(graph.node_count);
  const auto p = static_cast<Eigen::Index>(2 * count + 8);
  const auto c = static_cast<Eigen::Index>(count);

  // Only the lower triangle is given; the factorisation reads that half.
  std::vector<Eigen::Triplet<double>> triplets;
  triplets.reserve(graph.node_count + graph.edges.size());
  for (Eigen::Index i = 0; i < n; ++i)
    triplets.emplace_back(i, i, graph.degrees[static_cast<std::size_t>(i)] / scale + kShift);
  for (const auto& e : graph.edges) {
    triplets.emplace_back(static_cast<Eigen::Index>(e.j), static_cast<Eigen::Index>(e.i),
                          -static_cast<double>(e.weight) / scale);
  }
  Eigen::SparseMatrix<double> shifted(n, n);
  shifted.setFromTriplets(triplets.begin(), triplets.end());
  triplets = {};
  Factorisation cholesky;
  cholesky.analyzePattern(shifted);
  if (cholesky.info() != Eigen::Success) return std::nullopt;
  cholesky.factorize(shifted);
  if (cholesky.info() != Eigen::Success) return std::nullopt;

  SeededGenerator generator(kSeed);
  Eigen::MatrixXd start(n, p);
  for (Eigen::Index col = 0; col < p; ++col) {
    for (Eigen::Index row = 0; row < n; ++row) start(row, col) = 2.0 * generator.next_unit() - 1.0;
  }
  Eigen::MatrixXd u = thin_q(start);

  for (int iteration = 1; iteration <= kMaxIterations; ++iteration) {
    const Eigen::MatrixXd x = solve_block(cholesky, u);
    u = thin_q(x);
    const Eigen::MatrixXd au = apply_laplacian(graph, scale, u);
    const Eigen::MatrixXd h = u.transpose() * au;
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> ritz(h);
    if (ritz.info() != Eigen::Success) return std::nullopt;
    const Eigen::MatrixXd s = ritz.eigenvectors().leftCols(c);
    const Eigen::VectorXd theta = ritz.eigenvalues().head(c);
    Eigen::MatrixXd vectors = u * s;
    const Eigen::MatrixXd avectors = au * s;
    double worst = 0.0;
    for (Eigen::Index k = 0; k < c; ++k) {
      const double r = (avectors.col(k) - theta(k) * vectors.col(k)).norm();
      if (!std::isfinite(r)) return std::nullopt;
      worst = std::max(worst, r);
    }
    if (worst <= kTolerance) {
      if (!check_orthonormal_basis(vectors)) {
        log::warn(logs::kSpectral, "[transcribe_core][speaker] spectral_basis_not_orthonormal");
        return std::nullopt;
      }
      return Eigenpairs{theta, std::move(vectors)};
    }
  }
  log::warn(logs::kSpectral, "[transcribe_core][speaker] spectral_iteration_limit iterations={} requested={}",
            kMaxIterations, count);
  return std::nullopt;
}

}  // namespace

SpectralPath spectral_path(std::size_t node_count, std::size_t requested) {
  const std::size_t count = std::min(node_count, requested);
  return node_count > 64 && 2 * count + 8 < node_count ? SpectralPath::SparseShiftInvert : SpectralPath::Dense;
}

bool check_orthonormal_basis(const Eigen::MatrixXd& x) {
  const Eigen::MatrixXd g = x.transpose() * x;
  for (Eigen::Index k = 0; k < g.cols(); ++k) {
    for (Eigen::Index j = 0; j < k; ++j) {
      if (std::abs(g(j, k)) > 1e-10) return false;
    }
    if (std::abs(g(k, k) - 1.0) > 1e-10) return false;
  }
  return true;
}

std::optional<SpectralEmbedding> spectral_embedding(const SimilarityGraph& graph, std::size_t requested) {
  if (!valid_input(graph, requested)) return std::nullopt;
  const std::size_t count = std::min(graph.node_count, requested);
  const double scale = laplacian_scale(graph);
  const auto pairs = spectral_path(graph.node_count, requested) == SpectralPath::Dense
                         ? dense_eigenpairs(graph, scale, count)
                         : sparse_eigenpairs(graph, scale, count);
  if (!pairs) return std::nullopt;

  SpectralEmbedding out;
  out.eigenvalues.reserve(count);
  for (Eigen::Index k = 0; k < pairs->values.size(); ++k) {
    const double v = pairs->values(k) * scale;
    out.eigenvalues.push_back(std::isnan(v) ? 0.0f : static_cast<float>(std::max(v, 0.0)));
  }
  out.rows.assign(graph.node_count, std::vector<float>(count));
  for (std::size_t i = 0; i < graph.node_count; ++i) {
    for (std::size_t k = 0; k < count; ++k) {
      out.rows[i][k] = static_cast<float>(pairs->vectors(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)));
    }
  }
  return out;
}

}  // namespace brevo::transcribe
