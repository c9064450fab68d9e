#pragma once

// The probe and the scan as runs that a caller can start and then follow along with other work,
// for decoding, which overlaps them with its own run. probe_media and scan_media_duration are
// the same runs followed to their end. Internal to media reading.
//
//   auto scan = ScanRun::start(ffmpeg, path, limits);
//   wait_for_any({scan->wait_fd(), ...}, until);
//   if (auto seconds = scan->step()) ...;   // the duration or the error, once it has ended

#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "task/media/ffmpeg_output.h"
#include "task/media/ffmpeg_run.h"
#include "task/media/media_decode.h"

namespace brevo::task {

class ProbeRun {
 public:
  using Result = std::expected<std::vector<AudioStreamInfo>, MediaDecodeError>;

  static std::expected<ProbeRun, MediaDecodeError> start(const std::filesystem::path& ffmpeg,
                                                         const std::filesystem::path& path,
                                                         const FfmpegTimeLimits& limits);
  int wait_fd() const { return run_.wait_fd(); }
  SteadyClock::time_point deadline() const { return deadline_; }
  // Nothing while the probe runs; then the streams, or the error (logged). Once.
  std::optional<Result> step();
  // Follows the run to its end, asking `ticker` about every 250 ms.
  Result run_to_end(ProgressTicker& ticker);
  // Once it has answered: the duration the container claims, when it claims one.
  std::optional<double> claimed_seconds() const { return claimed_seconds_; }

 private:
  ProbeRun(FfmpegRun run, SteadyClock::time_point deadline, std::chrono::milliseconds limit)
      : run_(std::move(run)), deadline_(deadline), limit_(limit) {}
  Result conclude(const FfmpegRun::Outcome& outcome);

  FfmpegRun run_;
  SteadyClock::time_point deadline_;
  std::chrono::milliseconds limit_;
  std::optional<double> claimed_seconds_;
};

class ScanRun {
 public:
  using Result = std::expected<double, MediaDecodeError>;

  static std::expected<ScanRun, MediaDecodeError> start(const std::filesystem::path& ffmpeg,
                                                        const std::filesystem::path& path,
                                                        const FfmpegTimeLimits& limits);
  int wait_fd() const { return run_.wait_fd(); }
  SteadyClock::time_point deadline() const { return deadline_; }
  // Nothing while the scan runs; then the duration in seconds, or the error (logged). Once.
  std::optional<Result> step();
  Result run_to_end(ProgressTicker& ticker);

 private:
  ScanRun(FfmpegRun run, SteadyClock::time_point deadline, std::chrono::milliseconds limit)
      : run_(std::move(run)), deadline_(deadline), limit_(limit) {}
  Result conclude(const FfmpegRun::Outcome& outcome);

  FfmpegRun run_;
  ScanProgressReader progress_;
  SteadyClock::time_point deadline_;
  std::chrono::milliseconds limit_;
};

}  // namespace brevo::task
