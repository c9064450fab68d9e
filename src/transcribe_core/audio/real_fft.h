#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace brevo::transcribe {

// Real-input FFT of an even size N, built on a complex FFT of N/2 points. The plan is read-only
// after construction, so one plan may serve several threads at once; each call brings its own
// scratch space. Transforms are unnormalised in both directions.
class RealFft {
 public:
  explicit RealFft(std::size_t size);
  ~RealFft();
  RealFft(RealFft&&) noexcept;
  RealFft& operator=(RealFft&&) noexcept;

  std::size_t size() const { return size_; }

  // Scratch space for one call (N/2 + 1 complex values twice).
  struct Scratch {
    std::vector<std::complex<float>> a, b;
  };
  Scratch make_scratch() const;

  // input: N real values; output: N/2 + 1 bins.
  void forward(const float* input, std::complex<float>* output, Scratch& scratch) const;
  // input: N/2 + 1 bins (imaginary parts of bins 0 and N/2 are ignored); output: N real values.
  void inverse(const std::complex<float>* input, float* output, Scratch& scratch) const;

 private:
  struct Plans;
  std::size_t size_ = 0;
  std::unique_ptr<Plans> plans_;
};

}  // namespace brevo::transcribe
