/*
 * Transforms real signals of even length N with complex FFTs of half that length. Neighbouring
 * samples are packed as real and imaginary parts, and the twiddle factors separate or recombine
 * the two interleaved halves. Neither direction scales, so forward followed by inverse multiplies
 * the signal by N. The plans and twiddles are set up once in the constructor, while working memory
 * comes from the caller's Scratch.
 */
#include "transcribe_core/audio/real_fft.h"

#include <cmath>
#include <numbers>

#include <kiss_fft.h>

namespace brevo::transcribe {

// Owns both kiss_fft plans, which are allocated on the heap because no memory is passed to
// kiss_fft_alloc.
struct RealFft::Plans {
  kiss_fft_cfg forward = nullptr;
  kiss_fft_cfg inverse = nullptr;
  std::vector<std::complex<float>> twiddles;  // e^{-2πik/N}, k = 0 … N/2
  ~Plans() {
    kiss_fft_free(forward);
    kiss_fft_free(inverse);
  }
};

// The size must be even and at least 2: an odd size would lose its last sample in the packing.
RealFft::RealFft(std::size_t size) : size_(size), plans_(std::make_unique<Plans>()) {
  const std::size_t half = size / 2;
  plans_->forward = kiss_fft_alloc(static_cast<int>(half), 0, nullptr, nullptr);
  plans_->inverse = kiss_fft_alloc(static_cast<int>(half), 1, nullptr, nullptr);
  plans_->twiddles.resize(half + 1);
  for (std::size_t k = 0; k <= half; ++k) {
    // Each angle is computed directly in double, so rounding errors do not build up along the
    // table.
    const double phase = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(size);
    plans_->twiddles[k] = {static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
  }
}

// Defaulted here, where Plans is a complete type, as destroying it requires.
RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

// One value more than half the size, because forward() stores a wrapped copy of bin 0 at the end.
RealFft::Scratch RealFft::make_scratch() const {
  return Scratch{std::vector<std::complex<float>>(size_ / 2 + 1), std::vector<std::complex<float>>(size_ / 2 + 1)};
}

// The casts below pass std::complex arrays to kiss_fft directly, so the sizes must agree.
static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>));

void RealFft::forward(const float* input, std::complex<float>* output, Scratch& scratch) const {
  const std::size_t half = size_ / 2;
  auto* packed = scratch.a.data();
  auto* z = scratch.b.data();
  for (std::size_t n = 0; n < half; ++n) packed[n] = {input[2 * n], input[2 * n + 1]};
  kiss_fft(plans_->forward, reinterpret_cast<const kiss_fft_cpx*>(packed), reinterpret_cast<kiss_fft_cpx*>(z));
  // The half-size spectrum is periodic; this lets z[half - k] work for k = 0 and z[k] for k =
  // half.
  z[half] = z[0];
  const auto& tw = plans_->twiddles;
  // For N = 2 and input {1, 3}, z is 1+3i at both ends, even is 1 and the odd part 3, giving bins
  // 4 and -2.
  for (std::size_t k = 0; k <= half; ++k) {
    const std::complex<float> zk = z[k];
    const std::complex<float> zc = std::conj(z[half - k]);
    const std::complex<float> even = 0.5f * (zk + zc);
    const std::complex<float> odd_times_i = 0.5f * (zk - zc);  // i·Fo[k]
    // X[k] = Fe[k] + e^{-2πik/N}·Fo[k], with Fo = -i·odd_times_i
    output[k] = even + tw[k] * std::complex<float>(odd_times_i.imag(), -odd_times_i.real());
  }
}

void RealFft::inverse(const std::complex<float>* input, float* output, Scratch& scratch) const {
  const std::size_t half = size_ / 2;
  auto* z = scratch.a.data();
  auto* out = scratch.b.data();
  const auto& tw = plans_->twiddles;
  // The first and last bins of a real signal's spectrum are real, so any imaginary part given
  // there is ignored.
  const std::complex<float> x0(input[0].real(), 0.0f);
  const std::complex<float> xn(input[half].real(), 0.0f);
  for (std::size_t k = 0; k < half; ++k) {
    const std::complex<float> xk = k == 0 ? x0 : input[k];
    const std::complex<float> xc = std::conj(k == 0 ? xn : input[half - k]);
    // The factor 0.5 of forward() is left out, which doubles the result: bins {4, -2} come back as
    // {2, 6}, N times {1, 3}.
    const std::complex<float> fe = xk + xc;
    const std::complex<float> fo = (xk - xc) * std::conj(tw[k]);
    z[k] = fe + std::complex<float>(-fo.imag(), fo.real());  // fe + i·fo
  }
  kiss_fft(plans_->inverse, reinterpret_cast<const kiss_fft_cpx*>(z), reinterpret_cast<kiss_fft_cpx*>(out));
  for (std::size_t n = 0; n < half; ++n) {
    output[2 * n] = out[n].real();
    output[2 * n + 1] = out[n].imag();
  }
}

}  // namespace brevo::transcribe
