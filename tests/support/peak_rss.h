#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace brevo::testing_support {

// A process's peak resident memory since it was last reset, in bytes (VmHWM of
// /proc/<pid>/status); this process's by default.
inline std::optional<std::uint64_t> peak_rss(const std::string& pid = "self") {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return std::nullopt;
}

// Lowers the peak to the present resident memory, so that the next peak_rss() tells how high
// the process went from now on.
inline bool reset_peak_rss(const std::string& pid = "self") {
  std::ofstream clear("/proc/" + pid + "/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// How far the peak resident memory of a process (this one by default) rose while `work` ran.
template <class Work>
std::optional<std::uint64_t> peak_rss_growth(Work&& work, const std::string& pid = "self") {
  if (!reset_peak_rss(pid)) return std::nullopt;
  auto before = peak_rss(pid);
  work();
  auto after = peak_rss(pid);
  if (!before || !after) return std::nullopt;
  return *after > *before ? *after - *before : 0;
}

// The bound every capped reader is held to while a 1 GiB answer is offered: far above the
// largest cap (16 MiB, doubled while a string grows), far below what reading the answer whole
// would take. A sanitizer keeps freed blocks in quarantine and adds its shadow memory, so its
// builds get a wider bound, still half of the answer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::uint64_t kCappedReadRssBound = 512ull << 20;
#else
inline constexpr std::uint64_t kCappedReadRssBound = 128ull << 20;
#endif
inline constexpr std::uint64_t kOneGiB = 1ull << 30;

}  // namespace brevo::testing_support
