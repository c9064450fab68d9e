#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace brevo::transcribe {

enum class FbankWindow { Hamming = 0, Povey = 1 };
std::string_view display_name(FbankWindow window);

// What a log-mel filterbank is built from. Frame length (25 ms), shift (10 ms), pre-emphasis
// (0.97) and DC removal are fixed by the models this program runs and are not options.
struct FbankOptions {
  float sample_rate = 16000.0f;
  std::size_t n_mels = 80;
  float dither = 0.0f;  // standard deviation of the Gaussian noise added to scaled samples
  FbankWindow window = FbankWindow::Hamming;

  // Refuses what cannot make a single frame or filter: a rate below 100 Hz (a 10 ms shift of
  // no sample), no mel bins, a negative or non-finite dither.
  std::expected<void, std::string> validate() const;
  // "FbankOptions(sample_rate=16000, n_mels=80, dither=0, window=Hamming)"
  std::string to_string() const;
};

}  // namespace brevo::transcribe
