#include "transcribe_core/speaker_diarization/thin_q.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "transcribe_core/speaker_diarization/blas_routines.h"
#include "transcribe_core/speaker_diarization/blas_threads.h"

namespace brevo::transcribe {

namespace {

// Rows per part, and the most parts: a part of a few hundred rows of 40 columns stays in a
// core's cache between its product and its solve, and 16–32 parts keep 4–8 threads evenly busy.
constexpr Eigen::Index kRowsPerPart = 320;
constexpr std::size_t kMaxParts = 32;

// Rows from which the parts are handed to the workers (about half a millisecond of work): a
// smaller block is done sooner on the caller than a helper woken for it would start.
constexpr Eigen::Index kThreadedRows = 2048;

// How far the first pass's columns may be from orthonormal (‖QᵀQ − I‖ in the Frobenius norm) for
// the second pass to make them orthonormal to rounding. Past it the block's condition number is
// near the inverse square root of the rounding unit (about 10⁷) and Cholesky QR loses accuracy
// that Householder's routines keep.
constexpr double kFirstPassLimit = 1e-2;

}  // namespace

ThinQ::ThinQ() : concurrent_(blas_allows_concurrent_calls()) {}

std::size_t ThinQ::row_parts(Eigen::Index rows, Eigen::Index cols) {
  // A block not much taller than wide gains little from its Gram matrix.
  if (cols == 0 || rows < 4 * cols) return 0;
  return std::clamp<std::size_t>(static_cast<std::size_t>(rows / kRowsPerPart), 1, kMaxParts);
}

bool ThinQ::orthonormalise(Eigen::MatrixXd& block) {
  const int rows = static_cast<int>(block.rows());
  const int cols = static_cast<int>(block.cols());
  if (cols == 0) return true;
  tau_.resize(static_cast<std::size_t>(cols));
  int info = 0;
  if (work_.empty() || work_rows_ != block.rows() || work_cols_ != block.cols()) {
    // Workspace query: the larger of the two routines' optimal sizes.
    double best_qr = 0.0;
    double best_q = 0.0;
    int query = -1;
    dgeqrf_(&rows, &cols, block.data(), &rows, tau_.data(), &best_qr, &query, &info);
    if (info != 0) return false;
    dorgqr_(&rows, &cols, &cols, block.data(), &rows, tau_.data(), &best_q, &query, &info);
    if (info != 0) return false;
    work_.resize(static_cast<std::size_t>(std::max({best_qr, best_q, 1.0})));
    work_rows_ = block.rows();
    work_cols_ = block.cols();
  }
  const int size = static_cast<int>(work_.size());
  dgeqrf_(&rows, &cols, block.data(), &rows, tau_.data(), work_.data(), &size, &info);
  if (info != 0) return false;
  dorgqr_(&rows, &cols, &cols, block.data(), &rows, tau_.data(), work_.data(), &size, &info);
  return info == 0;
}

void ThinQ::sum_grams(std::size_t parts, int cols) {
  const auto width = static_cast<std::size_t>(cols);
  for (std::size_t c = 0; c < width; ++c) {
    for (std::size_t r = 0; r <= c; ++r) {
      double sum = 0.0;
      for (std::size_t part = 0; part < parts; ++part) sum += grams_[(part * width + c) * width + r];
      r_(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = sum;
    }
  }
}

bool ThinQ::orthonormalise(Eigen::MatrixXd& block, ClusterWorkers& workers) {
  const std::size_t parts = row_parts(block.rows(), block.cols());
  if (parts == 0) return orthonormalise(block);
  const int rows = static_cast<int>(block.rows());
  const int cols = static_cast<int>(block.cols());
  const auto width = static_cast<std::size_t>(cols);
  const bool threaded =
      workers.threads() > 1 && concurrent_ && (block.rows() >= kThreadedRows || workers.split_small_work());
  saved_.resize(block.rows(), block.cols());
  grams_.resize(parts * width * width);
  r_.setZero(cols, cols);
  double* x = block.data();
  double* saved = saved_.data();
  const auto column_stride = static_cast<std::size_t>(rows);

  const double one = 1.0;
  const double zero = 0.0;
  const auto gram = [&](std::size_t part, PartRange range) {
    const int part_rows = static_cast<int>(range.end - range.begin);
    dsyrk_("U", "T", &cols, &part_rows, &one, x + range.begin, &rows, &zero, grams_.data() + part * width * width,
           &cols, 1, 1);
  };
  const auto solve = [&](PartRange range) {
    const int part_rows = static_cast<int>(range.end - range.begin);
    dtrsm_("R", "U", "N", "N", &part_rows, &cols, &one, r_.data(), &cols, x + range.begin, &rows, 1, 1, 1, 1);
  };
  // R with RᵀR = the parts' Gram matrices summed; false when that is not positive definite.
  const auto cholesky = [&] {
    int info = 0;
    dpotrf_("U", &cols, r_.data(), &cols, &info, 1);
    return info == 0;
  };

  // First pass: G = XᵀX; the block is kept as given until the second pass is known to succeed.
  workers.run_spread_if(threaded, parts, [&](std::size_t part) {
    const PartRange range = part_range(column_stride, parts, part);
    for (std::size_t c = 0; c < width; ++c) {
      std::memcpy(saved + c * column_stride + range.begin, x + c * column_stride + range.begin,
                  (range.end - range.begin) * sizeof(double));
    }
    gram(part, range);
  });
  sum_grams(parts, cols);
  if (!cholesky()) return orthonormalise(block);
  // X := X·R⁻¹ and its Gram matrix, a part at a time while its rows are in cache.
  workers.run_spread_if(threaded, parts, [&](std::size_t part) {
    const PartRange range = part_range(column_stride, parts, part);
    solve(range);
    gram(part, range);
  });
  sum_grams(parts, cols);
  double departure = 0.0;
  for (Eigen::Index c = 0; c < cols; ++c) {
    for (Eigen::Index r = 0; r < c; ++r) departure += 2.0 * r_(r, c) * r_(r, c);
    departure += (r_(c, c) - 1.0) * (r_(c, c) - 1.0);
  }
  if (!(std::sqrt(departure) <= kFirstPassLimit) || !cholesky()) {
    block = saved_;
    return orthonormalise(block);
  }
  // Second pass.
  workers.run_spread_if(threaded, parts, [&](std::size_t part) { solve(part_range(column_stride, parts, part)); });
  return true;
}

}  // namespace brevo::transcribe
