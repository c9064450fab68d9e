/*
 * Runs one ffmpeg child and follows it by polling. start() spawns it and hands standard error to a
 * drain; step() then does one round without blocking, and run_to_end() repeats that with a bounded
 * sleep between rounds. A piped standard output must reach its end before the child's exit is
 * asked for, so no output is lost. The ticker repeats the last percentage during quiet spells, and
 * a sink that answers false cancels the run.
 */
#include "task/media/ffmpeg_run.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "task/media/log_channels.h"

namespace brevo::task {

namespace {

constexpr std::string_view kCancelledReason = "音频解码进度接收已结束";

int poll_ms(SteadyClock::time_point until) {
  // The cast drops fractions, so 1 is added: with 0.4 ms left the poll waits 1 ms instead of
  // spinning at 0.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now()).count() + 1;
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, kProgressResend.count()));
}

}  // namespace

bool ProgressTicker::send(std::uint8_t percent) {
  last_ = percent;
  last_send_ = SteadyClock::now();
  // A missing or empty sink counts as consent to go on.
  if (sink_ == nullptr || !*sink_ || (*sink_)(percent)) return true;
  log::write(log::Level::Debug, media_logs::kDecoder,
             fmt::format("[task][media_decoder] cancelled reason={}", kCancelledReason));
  return false;
}

bool ProgressTicker::tick() {
  // send() also restarts this clock, so a fresh percentage puts off the next repeat.
  if (SteadyClock::now() - last_send_ < kProgressResend) return true;
  return send(last_);
}

std::expected<FfmpegRun, MediaDecodeError> FfmpegRun::start(const std::filesystem::path& ffmpeg,
                                                            const std::vector<std::string>& args, bool pipe_stdout,
                                                            std::size_t keep_stderr, int nicer_by) {
  using Output = ChildProcess::Output;
  auto child = ChildProcess::spawn(
      ffmpeg, args,
      {.stdout_to = pipe_stdout ? Output::Pipe : Output::Null, .stderr_to = Output::Pipe, .nicer_by = nicer_by});
  if (!child) {
    std::string detail = "spawn failed: " + child.error();
    log::error(media_logs::kFfmpeg, "[task][media_decoder] ffmpeg unavailable detail={}", detail);
    return std::unexpected(MediaDecodeError{MediaDecodeErrorKind::FfmpegMissing, std::move(detail)});
  }
  PipeDrain drain(child->take_stderr(), keep_stderr);
  io::UniqueFd out = child->take_stdout();
  return FfmpegRun(std::move(drain), std::move(*child), std::move(out));
}

FfmpegRun::Outcome FfmpegRun::run_to_end(ProgressTicker& ticker, SteadyClock::time_point deadline,
                                         const std::function<void(std::string_view)>& on_output) {
  while (true) {
    if (auto done = step(deadline, on_output)) return std::move(*done);
    const int fd = wait_fd();
    // Wakes at least once per resend interval, so a silent ffmpeg can still be cancelled.
    wait_for_any(std::span(&fd, 1), std::min(deadline, SteadyClock::now() + kProgressResend));
    if (!ticker.tick()) {
      child_.kill_and_reap();
      return Outcome{Stop::Cancelled, {}, {}};
    }
  }
}

std::optional<FfmpegRun::Outcome> FfmpegRun::step(SteadyClock::time_point deadline,
                                                  const std::function<void(std::string_view)>& on_output) {
  // Early stops go through here, so the child is killed and reaped before the outcome is returned.
  auto stopped = [&](Stop stop, std::string error = {}) {
    child_.kill_and_reap();
    return Outcome{stop, {}, std::move(error)};
  };
  // Checked first: a child that ended but is looked at after the deadline still counts as timed
  // out.
  if (SteadyClock::now() >= deadline) return stopped(Stop::TimedOut);
  if (stdout_) {
    pollfd p{stdout_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno != EINTR) return stopped(Stop::Failed, std::generic_category().message(errno));
    if (ready <= 0) return std::nullopt;
    char buffer[16 * 1024];
    const ssize_t got = ::read(stdout_.get(), buffer, sizeof buffer);
    if (got < 0 && errno != EINTR && errno != EAGAIN)
      return stopped(Stop::Failed, std::generic_category().message(errno));
    if (got > 0 && on_output) on_output(std::string_view(buffer, static_cast<std::size_t>(got)));
    // Only a read of 0, the end of the output, goes on to the exit check; data or an interrupted
    // read waits for the next round.
    if (got != 0) return std::nullopt;
    stdout_.reset();
  }
  // A deadline of now makes this a check that does not wait.
  auto exit = child_.wait_until(SteadyClock::now());
  if (!exit) return stopped(Stop::Failed, exit.error());
  if (*exit) return Outcome{Stop::Exited, **exit, {}};
  return std::nullopt;
}

void wait_for_any(std::span<const int> fds, SteadyClock::time_point until) {
  pollfd polled[4];
  nfds_t count = 0;
  bool blind = false;
  for (int fd : fds) {
    if (fd < 0) {
      blind = true;
    } else if (count < std::size(polled)) {
      polled[count++] = pollfd{fd, POLLIN, 0};
    }
  }
  // A descriptor of -1 cannot wake the poll, so the wait is cut to 10 ms and the caller looks for
  // itself.
  if (blind) until = std::min(until, SteadyClock::now() + std::chrono::milliseconds(10));
  ::poll(polled, count, poll_ms(until));
}

std::string ffmpeg_input_argument(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // The "file:" prefix keeps ffmpeg from taking a name such as "a:b.wav" for a protocol, or one
  // with a leading dash for an option.
  return "file:" + (ec ? path : absolute).string();
}

}  // namespace brevo::task
