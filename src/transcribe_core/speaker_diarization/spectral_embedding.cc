/*
 * Finds the smallest eigenpairs of a graph's Laplacian D − W and returns them as one row of
 * coordinates per node. The input is checked first, then the matrix is divided by a scale, solved
 * by a dense or an iterative route chosen from the sizes, and the eigenvalues are multiplied back.
 * The iterative route repeats solve, orthonormalise, multiply and project until the residuals are
 * small. Its buffers are shared by the worker parts, which write disjoint rows or slots of their
 * own. A failure on either route gives no value; the other route is not tried.
 */
#include "transcribe_core/speaker_diarization/spectral_embedding.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/log/log.h"
#include "transcribe_core/log_channels.h"
#include "transcribe_core/speaker_diarization/blas_routines.h"
#include "transcribe_core/speaker_diarization/blas_threads.h"
#include "transcribe_core/speaker_diarization/row_laplacian.h"
#include "transcribe_core/speaker_diarization/seeded_generator.h"
#include "transcribe_core/speaker_diarization/shifted_cholesky.h"
#include "transcribe_core/speaker_diarization/supernodal_solve.h"
#include "transcribe_core/speaker_diarization/thin_q.h"

namespace brevo::transcribe {

namespace {

// Shift and tolerance apply to the scaled matrix, not to the graph's own weights. The shift keeps
// the matrix positive definite for the Cholesky factorisation although a Laplacian can have
// eigenvalue 0. A solve multiplies the part belonging to eigenvalue v by 1 / (v + 0.001): 1000 for
// v = 0, but about 9.9 for v = 0.1, so the smallest ones soon dominate.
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
    // The index checks matter because the dense route writes to a(i, j) directly from these
    // values.
    if (!std::isfinite(e.weight) || e.i >= graph.node_count || e.j >= graph.node_count) return false;
  }
  return true;
}

double laplacian_scale(const SimilarityGraph& graph) {
  double largest = 0.0;
  for (double d : graph.degrees) {
    if (!std::isnan(d)) largest = std::max(largest, d);
  }
  // With degrees that sum absolute weights, no eigenvalue of D − W exceeds twice the largest
  // degree, so dividing by this puts the spectrum within 0 to 1. A largest degree of 8 gives scale
  // 16. A graph without edges has only zero degrees and takes 1.0 to avoid dividing by zero.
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
  // Eigen returns eigenvalues in ascending order, so the first columns are the smallest pairs.
  return Eigenpairs{solver.eigenvalues().head(c), solver.eigenvectors().leftCols(c)};
}

// Edges from which the Laplacian product is split over the workers (about 2,000 windows; the
// product then takes a few milliseconds).
constexpr std::size_t kThreadedProductEdges = 200'000;

// The dense steps after the product (H = Uᵀ·(A·U), the Ritz vectors, the residual norms) work
// on parts of this many rows, so that their number follows from n alone. The Ritz products are
// rows of U·S and (A·U)·S: each part's rows are computed as in one call over all of them.
// H and the residual norms are sums over the rows: each part gives its own, and those are added
// in the order of the parts.
constexpr std::size_t kDenseRows = 512;

std::optional<Eigenpairs> sparse_eigenpairs(const SimilarityGraph& graph, double scale, std::size_t count,
                                            ClusterWorkers& workers) {
  const auto n = static_cast<Eigen::Index>(graph.node_count);
  // The block is wider than the wanted count, which speeds convergence of the kept pairs: 10
  // requested give 28 columns, of which the first 10 Ritz pairs are kept.
  const auto p = static_cast<Eigen::Index>(2 * count + 8);
  const auto c = static_cast<Eigen::Index>(count);

  // Named so that it lives until the function returns; an unnamed temporary would be destroyed at
  // once.
  const SerialOpenMp one_thread;
  keep_blas_on_calling_thread();
  ShiftedFactors factors;
  if (!factors.factorise(graph, scale, kShift, workers)) return std::nullopt;
  // Keeps pointers into the factors' arrays, so factors must be declared before it and outlive it.
  SupernodalSolve block_solve(factors.blocks());

  SeededGenerator generator(kSeed);
  Eigen::MatrixXd u(n, p);
  for (Eigen::Index col = 0; col < p; ++col) {
    // Draws are taken in column order. Swapping the loops would give another starting block and so
    // slightly different results.
    for (Eigen::Index row = 0; row < n; ++row) u(row, col) = 2.0 * generator.next_unit() - 1.0;
  }
  ThinQ thin_q;
  if (!thin_q.orthonormalise(u, workers)) return std::nullopt;

  RowLaplacian laplacian(graph, scale, static_cast<std::size_t>(p));
  // A small product (a few milliseconds) is done sooner on the calling thread than handed out:
  // on a busy machine a helper woken for it may start late, and every part must be done.
  const bool threaded_product =
      workers.threads() > 1 && (graph.edges.size() >= kThreadedProductEdges || workers.split_small_work());
  // Each dense part calls dgemm_ itself, so splitting also depends on BLAS accepting calls from
  // several threads.
  const bool threaded_dense = threaded_product && blas_allows_concurrent_calls();
  // Rounded up: 1300 nodes make 3 parts of 512, 512 and 276 rows.
  const std::size_t dense_parts = (graph.node_count + kDenseRows - 1) / kDenseRows;
  const auto dense_range = [&](std::size_t part) {
    const std::size_t begin = part * kDenseRows;
    return std::pair{begin, static_cast<int>(std::min(kDenseRows, graph.node_count - begin))};
  };

  // Buffers reused by every iteration.
  Eigen::MatrixXd x(n, p);
  RowBlock au(n, p);  // A·U, row-major: column-major it is (A·U)ᵀ, p × n
  std::vector<Eigen::MatrixXd> h_parts(dense_parts, Eigen::MatrixXd(p, p));
  Eigen::MatrixXd h(p, p);
  Eigen::MatrixXd vectors(n, c);
  Eigen::MatrixXd avectors(n, c);
  Eigen::MatrixXd residual_parts(c, static_cast<Eigen::Index>(dense_parts));  // squared, by part
  const int rows = static_cast<int>(n);
  const int width = static_cast<int>(p);
  const int kept = static_cast<int>(c);
  const double one = 1.0;
  const double zero = 0.0;
  for (int iteration = 1; iteration <= kMaxIterations; ++iteration) {
    block_solve.solve(u, x, workers);
    if (!thin_q.orthonormalise(x, workers)) return std::nullopt;
    // The new basis becomes u, and the old storage is overwritten by the next solve. The swap
    // exchanges data pointers, so u.data() must be read afresh in each iteration.
    u.swap(x);
    // Loading and applying are separate runs, so the whole new u is loaded before any part of the
    // product starts.
    workers.run_spread_if(threaded_product, laplacian.parts(), [&](std::size_t part) { laplacian.load(u, part); });
    workers.run_spread_if(threaded_product, laplacian.parts(), [&](std::size_t part) { laplacian.apply(au, part); });
    // H = Uᵀ·(A·U) = Uᵀ·((A·U)ᵀ)ᵀ.
    workers.run_spread_if(threaded_dense, dense_parts, [&](std::size_t part) {
      const auto [begin, m] = dense_range(part);
      // u is column-major, so a part starts at row offset begin with stride n; au is row-major, so
      // it starts begin whole rows in with stride p. The zero factor makes BLAS overwrite the
      // part's own matrix, which needs no clearing.
      dgemm_("T", "T", &width, &width, &m, &one, u.data() + begin, &rows, au.data() + begin * au.cols(), &width, &zero,
             h_parts[part].data(), &width, 1, 1);
    });
    // Floating-point sums depend on their order, so the parts are added here in sequence rather
    // than as workers finish.
    h = h_parts[0];
    for (std::size_t part = 1; part < dense_parts; ++part) h += h_parts[part];
    // The eigenvalues of this small p × p matrix approximate those of the large one, and its
    // eigenvectors say how to combine the columns of U.
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> ritz(h);
    if (ritz.info() != Eigen::Success) return std::nullopt;
    const Eigen::MatrixXd s = ritz.eigenvectors().leftCols(c);
    const Eigen::VectorXd theta = ritz.eigenvalues().head(c);
    // Ritz vectors X = U·S_c and A·X = (A·U)·S_c, and the squares of the residual norms.
    workers.run_spread_if(threaded_dense, dense_parts, [&](std::size_t part) {
      const auto [begin, m] = dense_range(part);
      dgemm_("N", "N", &m, &kept, &width, &one, u.data() + begin, &rows, s.data(), &width, &zero,
             vectors.data() + begin, &rows, 1, 1);
      dgemm_("T", "N", &m, &kept, &width, &one, au.data() + begin * au.cols(), &width, s.data(), &width, &zero,
             avectors.data() + begin, &rows, 1, 1);
      const auto length = static_cast<Eigen::Index>(m);
      for (Eigen::Index k = 0; k < c; ++k) {
        const auto at = static_cast<Eigen::Index>(begin);
        // Each part fills only its own column of squares, using the rows it has just computed
        // above.
        residual_parts(k, static_cast<Eigen::Index>(part)) =
            (avectors.col(k).segment(at, length) - theta(k) * vectors.col(k).segment(at, length)).squaredNorm();
      }
    });
    double worst = 0.0;
    for (Eigen::Index k = 0; k < c; ++k) {
      double squared = 0.0;
      // Squares are summed before the root: parts of 9e-18 and 16e-18 give a norm of 5e-9, which
      // passes the tolerance.
      for (Eigen::Index part = 0; part < residual_parts.cols(); ++part) squared += residual_parts(k, part);
      const double r = std::sqrt(squared);
      // Must precede the maximum: std::max(worst, r) keeps worst when r is NaN, which would hide a
      // failed column.
      if (!std::isfinite(r)) return std::nullopt;
      worst = std::max(worst, r);
    }
    if (worst <= kTolerance) {
      // Small residuals show that each column is close to an eigenvector, not that the columns are
      // independent, so this is checked separately.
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
  // The block must be narrower than the matrix. With 65 nodes, 28 requested pairs need 64 columns
  // and go to the sparse route, while 29 need 66 and go to the dense one.
  return node_count > 64 && 2 * count + 8 < node_count ? SpectralPath::SparseShiftInvert : SpectralPath::Dense;
}

bool check_orthonormal_basis(const Eigen::MatrixXd& x) {
  const Eigen::MatrixXd g = x.transpose() * x;
  for (Eigen::Index k = 0; k < g.cols(); ++k) {
    // The product is symmetric, so the entries above the diagonal are enough.
    for (Eigen::Index j = 0; j < k; ++j) {
      if (std::abs(g(j, k)) > 1e-10) return false;
    }
    if (std::abs(g(k, k) - 1.0) > 1e-10) return false;
  }
  return true;
}

std::optional<SpectralEmbedding> spectral_embedding(const SimilarityGraph& graph, std::size_t requested) {
  ClusterWorkers one_thread(1);
  return spectral_embedding(graph, requested, one_thread);
}

std::optional<SpectralEmbedding> spectral_embedding(const SimilarityGraph& graph, std::size_t requested,
                                                    ClusterWorkers& workers) {
  if (!valid_input(graph, requested)) return std::nullopt;
  const std::size_t count = std::min(graph.node_count, requested);
  const double scale = laplacian_scale(graph);
  const auto pairs = spectral_path(graph.node_count, requested) == SpectralPath::Dense
                         ? dense_eigenpairs(graph, scale, count)
                         : sparse_eigenpairs(graph, scale, count, workers);
  if (!pairs) return std::nullopt;

  SpectralEmbedding out;
  out.eigenvalues.reserve(count);
  for (Eigen::Index k = 0; k < pairs->values.size(); ++k) {
    // Undoes the scaling; eigenvectors are unaffected by it. Rounding can leave a zero eigenvalue
    // slightly negative, such as -1e-17, which the maximum lifts to 0.
    const double v = pairs->values(k) * scale;
    out.eigenvalues.push_back(std::isnan(v) ? 0.0f : static_cast<float>(std::max(v, 0.0)));
  }
  out.rows.assign(graph.node_count, std::vector<float>(count));
  for (std::size_t i = 0; i < graph.node_count; ++i) {
    for (std::size_t k = 0; k < count; ++k) {
      // Eigenvectors are columns, so this transposes them: entry k of row i is node i's coordinate
      // in eigenvector k.
      out.rows[i][k] = static_cast<float>(pairs->vectors(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k)));
    }
  }
  return out;
}

}  // namespace brevo::transcribe
