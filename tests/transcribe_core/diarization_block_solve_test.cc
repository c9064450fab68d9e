// The spectral step's block solves against CHOLMOD's supernodal factor: the same bits as
// CHOLMOD's own solve, whatever the number of threads and however the work is split.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <suitesparse/cholmod.h>

#include "transcribe_core/speaker_diarization/blas_threads.h"
#include "transcribe_core/speaker_diarization/supernodal_solve.h"

extern "C" {
int omp_get_max_active_levels();
void omp_set_max_active_levels(int levels);
}

namespace brevo::transcribe {
namespace {

// A shifted graph Laplacian in the shape of the spectral step's: `parts` groups of windows, each
// joined to its near neighbours in time and to a few far ones (heavy fill in the factor), no
// edge between groups, so that the factor is a forest of one tree per group.
class ShiftedLaplacian {
 public:
  ShiftedLaplacian(std::size_t per_part, std::size_t parts) {
    cholmod_start(&common_);
    common_.print = 0;
    common_.supernodal = CHOLMOD_SUPERNODAL;
    common_.final_asis = 1;
    const std::size_t n = per_part * parts;
    cholmod_triplet* t = cholmod_allocate_triplet(n, n, n * 16, -1, CHOLMOD_REAL, &common_);
    std::uint64_t state = 7;
    const auto next = [&] {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return state >> 33;
    };
    std::vector<double> degree(n, 0.0);
    const auto add = [&](std::size_t i, std::size_t j, double w) {
      const auto at = t->nnz++;
      static_cast<int*>(t->i)[at] = static_cast<int>(std::max(i, j));
      static_cast<int*>(t->j)[at] = static_cast<int>(std::min(i, j));
      static_cast<double*>(t->x)[at] = -w;
      degree[i] += w;
      degree[j] += w;
    };
    for (std::size_t p = 0; p < parts; ++p) {
      const std::size_t base = p * per_part;
      for (std::size_t k = 0; k < per_part; ++k) {
        for (std::size_t step = 1; step <= 4 && k + step < per_part; ++step) add(base + k, base + k + step, 0.5);
        for (int far = 0; far < 4; ++far) {
          const std::size_t other = next() % per_part;
          if (other > k + 4) add(base + k, base + other, static_cast<double>(next() % 1000) / 1000.0 + 0.01);
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const auto at = t->nnz++;
      static_cast<int*>(t->i)[at] = static_cast<int>(i);
      static_cast<int*>(t->j)[at] = static_cast<int>(i);
      static_cast<double*>(t->x)[at] = degree[i] + 0.001;
    }
    matrix_ = cholmod_triplet_to_sparse(t, 0, &common_);
    cholmod_free_triplet(&t, &common_);
    // The factorisation on this thread alone, as in the spectral step.
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(0);
    factor_ = cholmod_analyze(matrix_, &common_);
    cholmod_factorize(matrix_, factor_, &common_);
    omp_set_max_active_levels(levels);
  }
  ~ShiftedLaplacian() {
    cholmod_free_factor(&factor_, &common_);
    cholmod_free_sparse(&matrix_, &common_);
    cholmod_finish(&common_);
  }

  bool factorised() const { return factor_ != nullptr && factor_->is_super && common_.status == CHOLMOD_OK; }
  const cholmod_factor& factor() const { return *factor_; }

  // CHOLMOD's own solve of b.
  Eigen::MatrixXd solve(const Eigen::MatrixXd& b) {
    cholmod_dense view{};
    view.nrow = static_cast<std::size_t>(b.rows());
    view.ncol = static_cast<std::size_t>(b.cols());
    view.nzmax = view.nrow * view.ncol;
    view.d = view.nrow;
    view.x = const_cast<double*>(b.data());
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    cholmod_dense* x = cholmod_solve(CHOLMOD_A, factor_, &view, &common_);
    Eigen::MatrixXd out = Eigen::Map<const Eigen::MatrixXd>(static_cast<const double*>(x->x), b.rows(), b.cols());
    cholmod_free_dense(&x, &common_);
    return out;
  }

 private:
  cholmod_common common_{};
  cholmod_sparse* matrix_ = nullptr;
  cholmod_factor* factor_ = nullptr;
};

bool same_bits(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(double)) == 0;
}

TEST(DiarizationThreads, BlockSolvesHaveTheBitsOfCholmodsSolve) {
  keep_blas_on_calling_thread();
  struct Case {
    const char* name;
    std::size_t per_part;
    std::size_t parts;
  };
  // One tree (its large supernodes' calls split) and a forest of three (one tree per thread).
  for (const Case& c : {Case{"one tree", 1500, 1}, Case{"three trees", 500, 3}}) {
    SCOPED_TRACE(c.name);
    ShiftedLaplacian laplacian(c.per_part, c.parts);
    ASSERT_TRUE(laplacian.factorised());
    const auto n = static_cast<Eigen::Index>(c.per_part * c.parts);
    for (Eigen::Index width : {2, 10, 40}) {
      SCOPED_TRACE(width);
      const Eigen::MatrixXd b = Eigen::MatrixXd::Random(n, width);
      const Eigen::MatrixXd expected = laplacian.solve(b);
      for (std::size_t threads : {1, 2, 3, 4}) {
        SCOPED_TRACE(threads);
        for (auto small : {ClusterWorkers::SmallWork::Inline, ClusterWorkers::SmallWork::Split}) {
          ClusterWorkers workers(threads, small);
          SupernodalSolve solve(laplacian.factor());
          Eigen::MatrixXd x;
          solve.solve(b, x, workers);
          EXPECT_TRUE(same_bits(x, expected));
          solve.solve(b, x, workers);  // buffers reused
          EXPECT_TRUE(same_bits(x, expected));
        }
      }
    }
  }
}

}  // namespace
}  // namespace brevo::transcribe
