#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace brevo::transcribe::testing {

// Two stand-in voices at 16 kHz: both hold a 300 Hz and a 2000 Hz tone, voice 0 swells the
// low one at 3 Hz and voice 1 the high one at 5 Hz, so their mel bins move differently over
// time (what the stand-in speaker model measures) while their average levels stay alike.
struct VoiceTurn {
  std::uint64_t start_ms;
  std::uint64_t end_ms;
  int voice;
};

inline std::vector<float> two_voice_signal(const std::vector<VoiceTurn>& turns, std::uint64_t total_ms) {
  constexpr double kRate = 16000.0;
  const auto n = static_cast<std::size_t>(total_ms * 16);
  std::vector<float> out(n, 0.0f);
  for (const auto& t : turns) {
    for (std::size_t i = t.start_ms * 16; i < t.end_ms * 16 && i < n; ++i) {
      const double time = static_cast<double>(i) / kRate;
      const double low_swell = t.voice == 0 ? 1.0 + 0.6 * std::sin(2 * std::numbers::pi * 3.0 * time) : 1.0;
      const double high_swell = t.voice == 1 ? 1.0 + 0.6 * std::sin(2 * std::numbers::pi * 5.0 * time) : 1.0;
      out[i] = static_cast<float>(0.2 * low_swell * std::sin(2 * std::numbers::pi * 300.0 * time) +
                                  0.2 * high_swell * std::sin(2 * std::numbers::pi * 2000.0 * time));
    }
  }
  return out;
}

}  // namespace brevo::transcribe::testing
