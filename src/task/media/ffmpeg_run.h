#pragma once

// The shared machinery of every ffmpeg run: starting the child with its standard error drained
// on a thread of its own, and waiting for it while a progress sink may call the run off and a
// time limit may end it. Internal to media reading.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "task/media/child_process.h"
#include "task/media/media_decode.h"
#include "task/media/pipe_drain.h"

namespace brevo::task {

using SteadyClock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kProgressResend{250};

inline MediaDecodeError decode_failed(std::string detail) {
  return {MediaDecodeErrorKind::DecodeFailed, std::move(detail)};
}
inline MediaDecodeError cancelled() { return {MediaDecodeErrorKind::Cancelled, {}}; }

// The input's size, 0 when it cannot be read (the limits and reservations then fall back).
inline std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// Sends progress to a sink, and the last value again whenever 250 ms have passed without a send,
// so that a receiver that went away is noticed even while ffmpeg prints nothing. A missing sink
// always listens.
class ProgressTicker {
 public:
  explicit ProgressTicker(const DecodeProgressSink* sink) : sink_(sink), last_send_(SteadyClock::now()) {}

  // False: the receiver has gone.
  bool send(std::uint8_t percent);
  // Sends the last value again when it is due; false: the receiver has gone.
  bool tick();
  std::uint8_t last() const { return last_; }

 private:
  const DecodeProgressSink* sink_;
  std::uint8_t last_ = 0;
  SteadyClock::time_point last_send_;
};

class FfmpegRun {
 public:
  // Logs "ffmpeg unavailable detail=spawn failed: ..." and answers FfmpegMissing when the child
  // cannot be started. Standard error keeps at most `keep_stderr` bytes. A child `nicer_by` is
  // one whose work must not slow the others (ChildProcess::Options).
  static std::expected<FfmpegRun, MediaDecodeError> start(const std::filesystem::path& ffmpeg,
                                                          const std::vector<std::string>& args, bool pipe_stdout,
                                                          std::size_t keep_stderr, int nicer_by = 0);

  FfmpegRun(FfmpegRun&&) noexcept = default;
  FfmpegRun& operator=(FfmpegRun&&) = delete;
  // Kills and reaps the child before the drain thread is joined: nothing can keep it waiting.
  ~FfmpegRun() { child_.kill_and_reap(); }

  ChildProcess& child() { return child_; }
  io::UniqueFd& stdout_pipe() { return stdout_; }
  // Joins the stderr thread (the child must have ended) and hands over the raw bytes kept.
  std::string finish_stderr() { return drain_.finish(); }

  enum class Stop { Exited, Cancelled, TimedOut, Failed };
  struct Outcome {
    Stop stop = Stop::Failed;
    ChildExit exit;
    std::string error;  // Failed: the system's text
  };
  // Reads standard output (when piped) into `on_output` until its end, then waits for the child;
  // polls `ticker` about every 250 ms; gives up at `deadline`. Cancelled and TimedOut leave the
  // child killed and reaped.
  Outcome run_to_end(ProgressTicker& ticker, SteadyClock::time_point deadline,
                     const std::function<void(std::string_view)>& on_output);

  // For a caller that waits on several runs at once (see wait_for_any): what turns readable when
  // this run has something to do: standard output while it is open, else the child's exit.
  int wait_fd() const { return stdout_ ? stdout_.get() : child_.exit_fd(); }
  // Does what can be done without blocking: one read of standard output into `on_output`, or
  // the reaping of a child that has ended once its output is done. The outcome then (TimedOut,
  // with the child killed, once `deadline` has passed); nothing while the child runs.
  std::optional<Outcome> step(SteadyClock::time_point deadline, const std::function<void(std::string_view)>& on_output);

 private:
  FfmpegRun(PipeDrain drain, ChildProcess child, io::UniqueFd out)
      : drain_(std::move(drain)), child_(std::move(child)), stdout_(std::move(out)) {}

  // Declared first, destroyed last: after the child is gone.
  PipeDrain drain_;
  ChildProcess child_;
  io::UniqueFd stdout_;
};

// Blocks until one of `fds` is readable or `until` has come. A -1 among them stands for a child
// without an exit descriptor: the wait is then cut to 10 ms, so that the caller looks again soon.
void wait_for_any(std::span<const int> fds, SteadyClock::time_point until);

// The input as ffmpeg must see it: "file:" and the absolute path, so that a name like "-x" or
// "http:..." is never taken for an option or a URL.
std::string ffmpeg_input_argument(const std::filesystem::path& path);

}  // namespace brevo::task
