#include "transcribe_core/speaker_diarization/shifted_cholesky.h"

// The OpenMP runtime CHOLMOD runs on.
extern "C" {
int omp_get_max_active_levels();
void omp_set_max_active_levels(int levels);
}

namespace brevo::transcribe {

SerialOpenMp::SerialOpenMp() : saved_(omp_get_max_active_levels()) { omp_set_max_active_levels(0); }
SerialOpenMp::~SerialOpenMp() { omp_set_max_active_levels(saved_); }

bool ShiftedCholesky::factorise(Eigen::SparseMatrix<double>& lower) {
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

}  // namespace brevo::transcribe
