#include "transcribe_core/speaker_diarization/thin_q.h"

#include <algorithm>

// LAPACK (Fortran interface).
extern "C" {
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
void dorgqr_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info);
}

namespace brevo::transcribe {

bool ThinQ::orthonormalise(Eigen::MatrixXd& block) {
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

}  // namespace brevo::transcribe
