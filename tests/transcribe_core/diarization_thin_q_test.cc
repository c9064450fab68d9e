// The spectral step's thin QR: Cholesky QR twice cut over the workers, against LAPACK's
// Householder routines for orthonormality and span, and with the same bits at any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <Eigen/Dense>

#include "transcribe_core/speaker_diarization/blas_routines.h"
#include "transcribe_core/speaker_diarization/blas_threads.h"
#include "transcribe_core/speaker_diarization/seeded_generator.h"
#include "transcribe_core/speaker_diarization/thin_q.h"

namespace brevo::transcribe {
namespace {

// op(a)·op(b), op transposing where asked.
Eigen::MatrixXd product(const Eigen::MatrixXd& a, bool transpose_a, const Eigen::MatrixXd& b, bool transpose_b) {
  const int m = static_cast<int>(transpose_a ? a.cols() : a.rows());
  const int k = static_cast<int>(transpose_a ? a.rows() : a.cols());
  const int n = static_cast<int>(transpose_b ? b.rows() : b.cols());
  const int lda = static_cast<int>(a.rows());
  const int ldb = static_cast<int>(b.rows());
  const double one = 1.0;
  const double zero = 0.0;
  Eigen::MatrixXd c(m, n);
  dgemm_(transpose_a ? "T" : "N", transpose_b ? "T" : "N", &m, &n, &k, &one, a.data(), &lda, b.data(), &ldb, &zero,
         c.data(), &m, 1, 1);
  return c;
}

Eigen::MatrixXd uniform_block(Eigen::Index rows, Eigen::Index cols, std::uint64_t seed) {
  SeededGenerator generator(seed);
  Eigen::MatrixXd m(rows, cols);
  for (Eigen::Index c = 0; c < cols; ++c) {
    for (Eigen::Index r = 0; r < rows; ++r) m(r, c) = 2.0 * generator.next_unit() - 1.0;
  }
  return m;
}

Eigen::MatrixXd orthonormal_columns(Eigen::Index rows, Eigen::Index cols, std::uint64_t seed) {
  Eigen::MatrixXd q = uniform_block(rows, cols, seed);
  ThinQ householder;
  EXPECT_TRUE(householder.orthonormalise(q));
  return q;
}

// U·diag(σ)·Vᵀ with σ spread evenly in logarithm from 1 down to 1/condition.
Eigen::MatrixXd graded_block(Eigen::Index rows, Eigen::Index cols, double condition) {
  Eigen::VectorXd sigma(cols);
  for (Eigen::Index k = 0; k < cols; ++k)
    sigma(k) = std::pow(condition, -static_cast<double>(k) / static_cast<double>(cols - 1));
  return product(orthonormal_columns(rows, cols, 11) * sigma.asDiagonal(), false, orthonormal_columns(cols, cols, 12),
                 true);
}

// A well-conditioned block whose last column is its first plus `offset` times another.
Eigen::MatrixXd nearly_repeated_column(Eigen::Index rows, Eigen::Index cols, double offset) {
  Eigen::MatrixXd m = uniform_block(rows, cols, 21);
  m.col(cols - 1) = m.col(0) + offset * uniform_block(rows, 1, 22);
  return m;
}

double departure_from_orthonormal(const Eigen::MatrixXd& q) {
  return (product(q, true, q, false) - Eigen::MatrixXd::Identity(q.cols(), q.cols())).cwiseAbs().maxCoeff();
}

// How much of the block lies outside Q's span, relative to the block.
double outside_span(const Eigen::MatrixXd& block, const Eigen::MatrixXd& q) {
  return (block - product(q, false, product(q, true, block, false), false)).norm() / block.norm();
}

bool bitwise_equal(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() &&
         std::memcmp(a.data(), b.data(), static_cast<std::size_t>(a.size()) * sizeof(double)) == 0;
}

TEST(DiarizationThinQ, HardBlocksComeOutAsOrthonormalAsWithHouseholder) {
  keep_blas_on_calling_thread();
  struct Case {
    const char* name;
    Eigen::MatrixXd block;
  };
  const Eigen::Index rows = 2000;
  const Eigen::Index cols = 40;
  ASSERT_GT(ThinQ::row_parts(rows, cols), 1U);
  // From blocks the Cholesky passes keep (up to condition 3·10⁷) to blocks that go to
  // Householder's routines after the first pass (10⁸, 10¹²) or at its Cholesky factor (the
  // nearly and exactly repeated column).
  const Case cases[] = {
      {"random", uniform_block(rows, cols, 1)},
      {"condition 1e3", graded_block(rows, cols, 1e3)},
      {"condition 1e6", graded_block(rows, cols, 1e6)},
      {"condition 3e7", graded_block(rows, cols, 3e7)},
      {"condition 1e8", graded_block(rows, cols, 1e8)},
      {"condition 1e12", graded_block(rows, cols, 1e12)},
      {"column repeated but for 1e-9", nearly_repeated_column(rows, cols, 1e-9)},
      {"column repeated", nearly_repeated_column(rows, cols, 0.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Eigen::MatrixXd householder = c.block;
    ThinQ reference;
    ASSERT_TRUE(reference.orthonormalise(householder));
    Eigen::MatrixXd q = c.block;
    ClusterWorkers workers(2, ClusterWorkers::SmallWork::Split);
    ThinQ thin_q;
    ASSERT_TRUE(thin_q.orthonormalise(q, workers));
    // Householder's own figures here are a few times 10⁻¹⁵.
    const double householder_departure = departure_from_orthonormal(householder);
    EXPECT_LE(departure_from_orthonormal(q), std::max(4.0 * householder_departure, 1e-14));
    EXPECT_LE(outside_span(c.block, q), std::max(4.0 * outside_span(c.block, householder), 1e-14));
  }
}

TEST(DiarizationThreads, ThinQHasTheSameBitsAtAnyThreadCount) {
  keep_blas_on_calling_thread();
  struct Case {
    const char* name;
    Eigen::MatrixXd block;
  };
  // Rows not a multiple of the parts; a block the first pass leaves too far from orthonormal.
  const Case cases[] = {
      {"random", uniform_block(3001, 38, 5)},
      {"condition 1e8", graded_block(2500, 40, 1e8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(ThinQ::row_parts(c.block.rows(), c.block.cols()), 4U);
    Eigen::MatrixXd expected = c.block;
    ClusterWorkers one(1);
    ThinQ first;
    ASSERT_TRUE(first.orthonormalise(expected, one));
    EXPECT_LE(departure_from_orthonormal(expected), 1e-13);
    for (std::size_t threads : {1, 2, 3, 4}) {
      SCOPED_TRACE(threads);
      for (auto small : {ClusterWorkers::SmallWork::Inline, ClusterWorkers::SmallWork::Split}) {
        ClusterWorkers workers(threads, small);
        ThinQ thin_q;
        for (int call = 0; call < 2; ++call) {  // workspaces reused
          Eigen::MatrixXd q = c.block;
          ASSERT_TRUE(thin_q.orthonormalise(q, workers));
          EXPECT_TRUE(bitwise_equal(q, expected));
        }
      }
    }
  }
}

}  // namespace
}  // namespace brevo::transcribe
