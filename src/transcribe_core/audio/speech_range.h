#pragma once

#include <cstdint>

namespace brevo::transcribe {

// One stretch of speech, in milliseconds from the start of the signal; start_ms < end_ms.
struct SpeechRange {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;

  bool operator==(const SpeechRange&) const = default;
};

}  // namespace brevo::transcribe
