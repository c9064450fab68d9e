#include "transcribe_core/speaker_diarization/spectral_embedding.h"
#include "transcribe_core/speaker_diarization/avx2_clones.h"

#include <algorithm>
#include <cmath>

#include <suitesparse/cholmod.h>
#include <Eigen/Sparse>

#include "base/log/log.h"
#include "transcribe_core/log_channels.h"
#include "transcribe_core/speaker_diarization/blas_threads.h"
#include "transcribe_core/speaker_diarization/seeded_generator.h"
#include "transcribe_core/speaker_diarization/supernodal_solve.h"

// BLAS and LAPACK (Fortran interface; the trailing arguments are the hidden lengths of the
// character arguments).
extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transa_length, std::size_t transb_length);
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
void dorgqr_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info);
int omp_get_max_active_levels();
void omp_set_max_active_levels(int levels);
}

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

// The thin Q factor of a tall block's QR decomposition, computed in place by LAPACK's blocked
// Householder routines (BLAS-3 on the whole block rather than one reflector at a time). The
// workspace is kept from call to call.
class ThinQ {
 public:
  bool orthonormalise(Eigen::MatrixXd& block) {
    const int rows = static_cast<int>(block.rows());
    const int cols = static_cast<int>(block.cols());
    tau_.resize(static_cast<std::size_t>(cols));
    int info = 0;
    if (work_.empty()) {
      // Workspace query: the larger of the two routines' optimal sizes.
      double best_qr = 0.0;
      double best_q = 0.0;
      int query = -1;
      dgeqrf_(&rows, &cols, block.data(), &rows, tau_.data(), &best_qr, &query, &info);
      if (info != 0) return false;
      dorgqr_(&rows, &cols, &cols, block.data(), &rows, tau_.data(), &best_q, &query, &info);
      if (info != 0) return false;
      work_.resize(static_cast<std::size_t>(std::max({best_qr, best_q, 1.0})));
    }
    const int size = static_cast<int>(work_.size());
    dgeqrf_(&rows, &cols, block.data(), &rows, tau_.data(), work_.data(), &size, &info);
    if (info != 0) return false;
    dorgqr_(&rows, &cols, &cols, block.data(), &rows, tau_.data(), work_.data(), &size, &info);
    return info == 0;
  }

 private:
  std::vector<double> tau_;
  std::vector<double> work_;
};

// CHOLMOD opens OpenMP parallel regions of its own (up to four threads) inside the numeric
// factorisation; the spectral step is to stay on its caller's thread. With no active nesting
// level allowed, every parallel region this thread opens runs on the thread alone. The setting
// belongs to the calling thread only, and is given back when the step ends.
class SerialOpenMp {
 public:
  SerialOpenMp() : saved_(omp_get_max_active_levels()) { omp_set_max_active_levels(0); }
  ~SerialOpenMp() { omp_set_max_active_levels(saved_); }
  SerialOpenMp(const SerialOpenMp&) = delete;
  SerialOpenMp& operator=(const SerialOpenMp&) = delete;

 private:
  int saved_;
};

// The shifted Laplacian's Cholesky factor, supernodal so that the factorisation and the block
// solves (SupernodalSolve) run as dense BLAS-3 kernels on the factor's dense column blocks (the
// kNN graphs of speaker windows fill in heavily). The ordering is CHOLMOD's: AMD, with METIS tried as well
// when AMD's fill is high, whichever gives the smaller factor. One workspace per call.
class ShiftedCholesky {
 public:
  ShiftedCholesky() {
    started_ = cholmod_start(&common_) != 0;
    common_.print = 0;  // failures are reported as values, not printed
    common_.supernodal = CHOLMOD_SUPERNODAL;
    common_.final_asis = 1;
  }
  ~ShiftedCholesky() {
    if (!started_) return;
    cholmod_free_factor(&factor_, &common_);
    cholmod_finish(&common_);
  }
  ShiftedCholesky(const ShiftedCholesky&) = delete;
  ShiftedCholesky& operator=(const ShiftedCholesky&) = delete;

  // Symbolic analysis, then the numeric factorisation, of the symmetric matrix whose lower
  // triangle `lower` holds (compressed). False when either fails or the matrix is not positive
  // definite.
  bool factorise(Eigen::SparseMatrix<double>& lower) {
    if (!started_) return false;
    lower.makeCompressed();
    cholmod_sparse view{};
    view.nrow = static_cast<std::size_t>(lower.rows());
    view.ncol = static_cast<std::size_t>(lower.cols());
    view.nzmax = static_cast<std::size_t>(lower.nonZeros());
    view.p = lower.outerIndexPtr();
    view.i = lower.innerIndexPtr();
    view.x = lower.valuePtr();
    view.stype = -1;
    view.itype = CHOLMOD_INT;
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    view.sorted = 1;
    view.packed = 1;
    factor_ = cholmod_analyze(&view, &common_);
    if (factor_ == nullptr || common_.status != CHOLMOD_OK) return false;
    return cholmod_factorize(&view, factor_, &common_) != 0 && common_.status == CHOLMOD_OK &&
           factor_->minor == view.ncol && factor_->is_super && factor_->itype == CHOLMOD_INT;
  }

  const cholmod_factor& factor() const { return *factor_; }

 private:
  cholmod_common common_{};
  bool started_ = false;
  cholmod_factor* factor_ = nullptr;
};
using RowBlock = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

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

// A·U with A the scaled Laplacian, without forming A: row by row, each row's neighbours listed
// in the order of the edge list, so that every element sees the same operations in the same
// order as when the edges are walked one by one (row i starts from its scaled degree times
// U's row i and subtracts weight × U's row j for each edge (i, j) or (j, i) in list order).
// Rows are independent: any split of them over threads gives the same bits.
class RowLaplacian {
 public:
  RowLaplacian(const SimilarityGraph& graph, double scale)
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

  // Rows first … last − 1 of A·U, from U row-major in `rows`.
  void apply(const RowBlock& rows, RowBlock& au, std::size_t first, std::size_t last) const {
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

 private:
  // The widest block (15 speakers at most: 40 columns) with its output row held in registers.
  static constexpr std::size_t kKeptWidth = 40;
  BREVO_AVX2_CLONES void apply_kept(const double* __restrict rows, double* __restrict au, std::size_t first,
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

  std::vector<std::size_t> starts_;
  std::vector<double> diagonal_;
  std::vector<std::uint32_t> neighbours_;  // window indices fit 32 bits, as in the neighbour heaps
  std::vector<double> weights_;
};

// Edges from which the Laplacian product is split over the workers (about 2,000 windows; the
// product then takes a few milliseconds).
constexpr std::size_t kThreadedProductEdges = 200'000;

// Rows of a block cut into this many parts for the workers, whatever their number.
constexpr std::size_t kRowParts = 64;

std::optional<Eigenpairs> sparse_eigenpairs(const SimilarityGraph& graph, double scale, std::size_t count,
                                            ClusterWorkers& workers) {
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
  const SerialOpenMp one_thread;
  keep_blas_on_calling_thread();
  ShiftedCholesky cholesky;
  if (!cholesky.factorise(shifted)) return std::nullopt;
  SupernodalSolve block_solve(cholesky.factor());

  SeededGenerator generator(kSeed);
  Eigen::MatrixXd u(n, p);
  for (Eigen::Index col = 0; col < p; ++col) {
    for (Eigen::Index row = 0; row < n; ++row) u(row, col) = 2.0 * generator.next_unit() - 1.0;
  }
  ThinQ thin_q;
  if (!thin_q.orthonormalise(u)) return std::nullopt;

  const RowLaplacian laplacian(graph, scale);
  // A small product (a few milliseconds) is done sooner on the calling thread than handed out:
  // on a busy machine a helper woken for it may start late, and every part must be done.
  const bool threaded_product =
      workers.threads() > 1 && (graph.edges.size() >= kThreadedProductEdges || workers.split_small_work());

  // Buffers reused by every iteration.
  Eigen::MatrixXd x(n, p);
  RowBlock u_rows(n, p);
  RowBlock au(n, p);  // A·U, row-major: column-major it is (A·U)ᵀ, p × n
  Eigen::MatrixXd h(p, p);
  Eigen::MatrixXd vectors(n, c);
  Eigen::MatrixXd avectors(n, c);
  const int rows = static_cast<int>(n);
  const int width = static_cast<int>(p);
  const int kept = static_cast<int>(c);
  const double one = 1.0;
  const double zero = 0.0;
  for (int iteration = 1; iteration <= kMaxIterations; ++iteration) {
    block_solve.solve(u, x, workers);
    if (!thin_q.orthonormalise(x)) return std::nullopt;
    u.swap(x);
    if (threaded_product) {
      workers.run(kRowParts, [&](std::size_t part) {
        const PartRange range = part_range(graph.node_count, kRowParts, part);
        for (std::size_t i = range.begin; i < range.end; ++i) {
          const auto row = static_cast<Eigen::Index>(i);
          u_rows.row(row) = u.row(row);
        }
      });
      workers.run(kRowParts, [&](std::size_t part) {
        const PartRange range = part_range(graph.node_count, kRowParts, part);
        laplacian.apply(u_rows, au, range.begin, range.end);
      });
    } else {
      u_rows = u;
      laplacian.apply(u_rows, au, 0, graph.node_count);
    }
    // H = Uᵀ·(A·U) = Uᵀ·((A·U)ᵀ)ᵀ.
    dgemm_("T", "T", &width, &width, &rows, &one, u.data(), &rows, au.data(), &width, &zero, h.data(), &width, 1, 1);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> ritz(h);
    if (ritz.info() != Eigen::Success) return std::nullopt;
    const Eigen::MatrixXd s = ritz.eigenvectors().leftCols(c);
    const Eigen::VectorXd theta = ritz.eigenvalues().head(c);
    // Ritz vectors X = U·S_c and A·X = (A·U)·S_c.
    dgemm_("N", "N", &rows, &kept, &width, &one, u.data(), &rows, s.data(), &width, &zero, vectors.data(), &rows, 1, 1);
    dgemm_("T", "N", &rows, &kept, &width, &one, au.data(), &width, s.data(), &width, &zero, avectors.data(), &rows, 1,
           1);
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
