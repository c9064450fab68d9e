#pragma once

#include <vector>

#include <Eigen/Dense>

namespace brevo::transcribe {

// The thin Q factor of a tall block's QR decomposition, computed in place by LAPACK's blocked
// Householder routines (BLAS-3 on the whole block rather than one reflector at a time). The
// workspace is kept from call to call.
class ThinQ {
 public:
  bool orthonormalise(Eigen::MatrixXd& block);

 private:
  std::vector<double> tau_;
  std::vector<double> work_;
};

}  // namespace brevo::transcribe
