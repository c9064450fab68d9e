#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brevo::transcribe {

inline constexpr std::string_view kProbeSwitch = "--probe-gpu-backends";

struct GpuProbeLimits {
  std::chrono::milliseconds poll{50};
  std::chrono::milliseconds limit{15000};
};

// How a probe ended: passed, or the reason it failed ("spawn:…", "wait:…", "exit:…", "timeout").
struct GpuProbeOutcome {
  bool passed = false;
  std::string reason;
  std::uint64_t duration_ms = 0;
};

// Runs `executable --probe-gpu-backends` with no standard streams, checks every `poll` whether
// it has ended and kills and reaps it after `limit`. Exit code 0 passes; anything else, a crash
// or the time-out fails.
GpuProbeOutcome run_gpu_probe(const std::filesystem::path& executable, GpuProbeLimits limits = {});

// "exit code: 1", "signal: 11 (SIGSEGV) (core dumped)": a wait status as the failure reason shows it.
std::string exit_status_text(int wait_status);

// The probe child's work: loads the speech library from `app_dir`, initialises its default
// back ends, chooses a graphics device (the choice is discarded). 0 when the initialisation
// succeeded, else 1 (also when the library cannot be loaded). Prints nothing.
int run_gpu_probe_child(const std::filesystem::path& app_dir);

}  // namespace brevo::transcribe
