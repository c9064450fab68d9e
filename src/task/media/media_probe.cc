/*
 * Runs ffmpeg without decoding anything, in two ways: a probe that reads the stream listing from
 * standard error, and a scan that copies the audio packets to a null output and takes the duration
 * from the progress report on standard output. Each run gets its deadline at the start and is then
 * driven either by repeated step() calls, for a caller that watches several runs, or by one
 * blocking run_to_end(). Both paths meet in conclude(), which turns the outcome into a value or an
 * error. The free functions wrap the blocking path.
 */
#include <fmt/format.h>

#include "base/text/utf8.h"
#include "task/media/ffmpeg_output.h"
#include "task/media/ffmpeg_run.h"
#include "task/media/log_channels.h"
#include "task/media/media_decode.h"
#include "task/media/media_runs.h"
#include "task/media/stderr_detail.h"

namespace brevo::task {

namespace fs = std::filesystem;

namespace {

// A probe lists every stream and its metadata; a few MiB hold any real listing.
constexpr std::size_t kProbeStderrBytes = 4 * 1024 * 1024;
// The scan prints only errors; the detail needs the first 500 characters.
constexpr std::size_t kScanStderrBytes = 64 * 1024;
// The scan runs beside the decode, which is what the user waits for: on a machine with few
// cores it takes the time that the decode leaves (its duration only shows progress sooner).
constexpr int kScanNicerBy = 10;

// Drops trailing zeros: 30000 ms gives "30 s", 1500 ms gives "1.5 s".
std::string seconds_text(std::chrono::milliseconds limit) {
  return fmt::format("{:g} s", static_cast<double>(limit.count()) / 1000.0);
}

}  // namespace

// The base plus the time to read the file at the given rate. With the defaults, 10 MiB at 4 MiB/s
// is 2 whole seconds and a 2 MiB remainder worth 500 ms, so 62.5 s in all. A size of 0, as for an
// unreadable file, leaves the base alone.
std::chrono::milliseconds FfmpegTimeLimits::scan_limit(std::uint64_t file_bytes) const {
  // A rate of 0 would divide by zero below.
  const std::uint64_t rate = std::max<std::uint64_t>(scan_bytes_per_second, 1);
  constexpr std::uint64_t kDayMs = 24ull * 3600 * 1000;
  const std::uint64_t whole_seconds = file_bytes / rate;
  // The extra time is capped at a day, tested in seconds so that multiplying by 1000 cannot
  // overflow for a huge file or a tiny rate.
  const std::uint64_t extra_ms =
      whole_seconds >= kDayMs / 1000 ? kDayMs : whole_seconds * 1000 + file_bytes % rate * 1000 / rate;
  return scan_base + std::chrono::milliseconds(extra_ms);
}

std::expected<ProbeRun, MediaDecodeError> ProbeRun::start(const fs::path& ffmpeg, const fs::path& path,
                                                          const FfmpegTimeLimits& limits) {
  // No output is named, so ffmpeg lists the input on standard error and stops; standard output
  // needs no pipe.
  const std::vector<std::string> args{"-hide_banner", "-nostdin", "-i", ffmpeg_input_argument(path)};
  auto run = FfmpegRun::start(ffmpeg, args, false, kProbeStderrBytes);
  if (!run) return std::unexpected(run.error());
  return ProbeRun(std::move(*run), SteadyClock::now() + limits.probe, limits.probe);
}

std::optional<ProbeRun::Result> ProbeRun::step() {
  // Nothing is piped from standard output, so there is no output callback to give.
  auto outcome = run_.step(deadline_, {});
  if (!outcome) return std::nullopt;
  return conclude(*outcome);
}

ProbeRun::Result ProbeRun::run_to_end(ProgressTicker& ticker) {
  return conclude(run_.run_to_end(ticker, deadline_, {}));
}

// Called once the run has ended, because finish_stderr() joins the drain thread.
ProbeRun::Result ProbeRun::conclude(const FfmpegRun::Outcome& outcome) {
  switch (outcome.stop) {
    case FfmpegRun::Stop::Cancelled:
      return std::unexpected(cancelled());
    case FfmpegRun::Stop::TimedOut: {
      std::string detail = "probe timed out after " + seconds_text(limit_);
      log::warn(media_logs::kFfmpeg, "[task][media_decoder] failed stage=open detail={}", detail);
      return std::unexpected(decode_failed(std::move(detail)));
    }
    case FfmpegRun::Stop::Failed:
    case FfmpegRun::Stop::Exited:
      break;  // a failed wait still leaves standard error to read
  }
  // The exit status says nothing here: without an output ffmpeg always complains.
  const std::string stderr_text = text::to_valid_utf8(run_.finish_stderr(), text::Repair::MaximalSubpart);
  // Metadata may hold bytes in any encoding; repaired first, the same text serves both the parser
  // and the error detail.
  auto reading = read_probe_output(stderr_text);
  // Kept before the verdict is looked at: the decoder asks for it separately, after step() has
  // answered and before it drops the run.
  claimed_seconds_ = reading.claimed_seconds;
  switch (reading.verdict) {
    case ProbeVerdict::NoStreamLines: {
      std::string detail = stderr_detail(stderr_text);
      log::warn(media_logs::kFfmpeg, "[task][media_decoder] failed stage=open detail={}", detail);
      return std::unexpected(decode_failed(std::move(detail)));
    }
    case ProbeVerdict::NoAudio:
      return std::unexpected(MediaDecodeError{MediaDecodeErrorKind::NoAudioTrack, {}});
    case ProbeVerdict::Streams:
      break;
  }
  // A member of a local is not moved implicitly on return; without the move the list would be
  // copied.
  return std::move(reading.streams);
}

std::expected<ScanRun, MediaDecodeError> ScanRun::start(const fs::path& ffmpeg, const fs::path& path,
                                                        const FfmpegTimeLimits& limits) {
  // Stream copy reads every audio packet without decoding it, and the null output throws it away.
  // Progress goes to standard output, which is therefore piped, while standard error is left to
  // the errors.
  const std::vector<std::string> args{"-hide_banner",
                                      "-nostdin",
                                      "-loglevel",
                                      "error",
                                      "-i",
                                      ffmpeg_input_argument(path),
                                      "-map",
                                      "0:a",
                                      "-c",
                                      "copy",
                                      "-f",
                                      "null",
                                      "-",
                                      "-progress",
                                      "pipe:1"};
  const auto limit = limits.scan_limit(file_size_or_zero(path));
  auto run = FfmpegRun::start(ffmpeg, args, true, kScanStderrBytes, kScanNicerBy);
  if (!run) return std::unexpected(run.error());
  return ScanRun(std::move(*run), SteadyClock::now() + limit, limit);
}

std::optional<ScanRun::Result> ScanRun::step() {
  // A read may end in the middle of a line, so the chunks gather in progress_ across steps until
  // conclude() asks for the duration.
  auto outcome = run_.step(deadline_, [this](std::string_view bytes) { progress_.feed(bytes); });
  if (!outcome) return std::nullopt;
  return conclude(*outcome);
}

ScanRun::Result ScanRun::run_to_end(ProgressTicker& ticker) {
  return conclude(run_.run_to_end(ticker, deadline_, [this](std::string_view bytes) { progress_.feed(bytes); }));
}

ScanRun::Result ScanRun::conclude(const FfmpegRun::Outcome& outcome) {
  std::string detail;
  switch (outcome.stop) {
    case FfmpegRun::Stop::Cancelled:
      return std::unexpected(cancelled());
    case FfmpegRun::Stop::TimedOut:
      detail = "scan timed out after " + seconds_text(limit_);
      break;
    case FfmpegRun::Stop::Failed:
      detail = outcome.error;
      break;
    case FfmpegRun::Stop::Exited:
      if (!outcome.exit.success()) detail = stderr_detail(run_.finish_stderr());
      break;
  }
  // Stricter than the probe: after a failed wait or a bad exit status, a time already reported is
  // not used, since the scan may have stopped partway through the file.
  if (outcome.stop != FfmpegRun::Stop::Exited || !outcome.exit.success()) {
    log::warn(media_logs::kFfmpeg, "[task][media_decoder] failed stage=scan detail={}", detail);
    return std::unexpected(decode_failed(std::move(detail)));
  }
  // A clean exit alone is not enough: without a reported time there is no duration to return.
  const auto seconds = progress_.finish();
  if (!seconds) {
    log::warn(media_logs::kFfmpeg, "[task][media_decoder] failed stage=scan detail=missing out_time_us");
    return std::unexpected(decode_failed("missing out_time_us"));
  }
  return *seconds;
}

std::expected<std::vector<AudioStreamInfo>, MediaDecodeError> probe_media(const fs::path& ffmpeg,
                                                                          const fs::path& path) {
  // An empty sink counts as one that always listens, so only the time limit can cut this run
  // short.
  return probe_media(ffmpeg, path, {}, FfmpegTimeLimits{});
}

std::expected<std::vector<AudioStreamInfo>, MediaDecodeError> probe_media(const fs::path& ffmpeg, const fs::path& path,
                                                                          const DecodeProgressSink& still_wanted,
                                                                          const FfmpegTimeLimits& limits) {
  // Asked before the child starts: a receiver gone between two runs starts no further ffmpeg.
  ProgressTicker ticker(&still_wanted);
  if (!ticker.send(0)) return std::unexpected(cancelled());
  auto run = ProbeRun::start(ffmpeg, path, limits);
  if (!run) return std::unexpected(run.error());
  return run->run_to_end(ticker);
}

std::expected<double, MediaDecodeError> scan_media_duration(const fs::path& ffmpeg, const fs::path& path) {
  return scan_media_duration(ffmpeg, path, {}, FfmpegTimeLimits{});
}

std::expected<double, MediaDecodeError> scan_media_duration(const fs::path& ffmpeg, const fs::path& path,
                                                            const DecodeProgressSink& still_wanted,
                                                            const FfmpegTimeLimits& limits) {
  // The ticker keeps a pointer to the sink, which must outlive the run; it does, as the run ends
  // within this call.
  ProgressTicker ticker(&still_wanted);
  if (!ticker.send(0)) return std::unexpected(cancelled());
  auto run = ScanRun::start(ffmpeg, path, limits);
  if (!run) return std::unexpected(run.error());
  return run->run_to_end(ticker);
}

}  // namespace brevo::task
