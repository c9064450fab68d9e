#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "task/media/ffmpeg_run.h"
#include "task/media/log_channels.h"
#include "task/media/media_decode.h"
#include "task/media/pcm_collector.h"
#include "task/media/stderr_detail.h"

namespace brevo::task {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDecodeStderrBytes = 64 * 1024;
constexpr double kOutputBytesPerSecond = kDecodeSampleRate * sizeof(float);

std::uint64_t saturated_bytes(double seconds) {
  const double bytes = seconds * kOutputBytesPerSecond;
  if (!(bytes > 0)) return 0;
  if (bytes >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

std::vector<std::string> decode_arguments(const fs::path& path, const std::optional<std::string>& filter) {
  std::vector<std::string> args{"-hide_banner", "-nostdin", "-loglevel", "error", "-i", ffmpeg_input_argument(path)};
  if (filter) {
    args.insert(args.end(), {"-filter_complex", *filter});
  } else {
    args.emplace_back("-vn");
  }
  // Into a pipe ffmpeg would otherwise write every packet (a few KiB) at once; letting it fill
  // its output buffer first halves the cost of getting the samples across.
  args.insert(args.end(), {"-ac", "1", "-ar", "16000", "-f", "f32le", "-flush_packets", "0", "pipe:1"});
  return args;
}

// The percentage of the expected output read so far, never 100 before the end.
std::uint8_t percent_of(std::uint64_t read, std::uint64_t expected) {
  if (expected == 0) return 0;
  if (read >= expected) return 99;
  // Exact while read × 100 fits, which covers any real output.
  const std::uint64_t scaled =
      read <= std::numeric_limits<std::uint64_t>::max() / 100
          ? read * 100 / expected
          : static_cast<std::uint64_t>(static_cast<double>(read) / static_cast<double>(expected) * 100);
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled, 99));
}

}  // namespace

std::expected<transcribe::AudioBuffer, MediaDecodeError> decode_media_to_pcm(const fs::path& path,
                                                                             const DecodeProgressSink& progress) {
  return decode_media_to_pcm(path, progress, FfmpegTimeLimits{});
}

std::expected<transcribe::AudioBuffer, MediaDecodeError> decode_media_to_pcm(const fs::path& path,
                                                                             const DecodeProgressSink& progress,
                                                                             const FfmpegTimeLimits& limits) {
  auto ffmpeg = resolve_ffmpeg_path();
  if (!ffmpeg) return std::unexpected(ffmpeg.error());
  // The receiver is asked with 0 while the probe and scan run, so leaving then ends them too.
  auto streams = probe_media(*ffmpeg, path, progress, limits);
  if (!streams) return std::unexpected(streams.error());
  std::uint64_t expected_bytes = 0;
  std::size_t reserve = 0;
  if (auto seconds = scan_media_duration(*ffmpeg, path, progress, limits)) {
    expected_bytes = saturated_bytes(*seconds);
    reserve = initial_sample_reservation(*seconds, file_size_or_zero(path));
  } else if (seconds.error().kind == MediaDecodeErrorKind::Cancelled) {
    return std::unexpected(seconds.error());
  }

  ProgressTicker ticker(&progress);
  if (!ticker.send(0)) return std::unexpected(cancelled());
  auto run =
      FfmpegRun::start(*ffmpeg, decode_arguments(path, build_audio_mix_filter(*streams)), true, kDecodeStderrBytes);
  if (!run) return std::unexpected(run.error());

  // A larger pipe lets ffmpeg run ahead while we copy; the system's limit may refuse it.
  (void)::fcntl(run->stdout_pipe().get(), F_SETPIPE_SZ, 1 << 20);

  std::vector<float> samples;
  try {
    PcmCollector pcm(reserve);
    const int out = run->stdout_pipe().get();
    while (true) {
      pollfd p{out, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(kProgressResend.count()));
      if (ready < 0 && errno != EINTR) {
        const std::string error = std::generic_category().message(errno);
        log::warn(media_logs::kDecoder, "[task][media_decoder] failed stage=read detail={}", error);
        return std::unexpected(decode_failed(error));
      }
      bool sent = false;
      if (ready > 0) {
        const auto area = pcm.write_area();
        const ssize_t got = ::read(out, area.data(), area.size());
        if (got < 0 && errno != EINTR) {
          const std::string error = std::generic_category().message(errno);
          log::warn(media_logs::kDecoder, "[task][media_decoder] failed stage=read detail={}", error);
          return std::unexpected(decode_failed(error));
        }
        if (got == 0) break;
        if (got > 0) {
          pcm.commit(static_cast<std::size_t>(got));
          const std::uint8_t percent = percent_of(pcm.bytes_read(), expected_bytes);
          if (percent > ticker.last()) {
            if (!ticker.send(percent)) return std::unexpected(cancelled());
            sent = true;
          }
        }
      }
      if (!sent && !ticker.tick()) return std::unexpected(cancelled());
    }
    run->stdout_pipe().reset();
    samples = pcm.finish();
  } catch (const std::bad_alloc&) {
    const std::string error = "not enough memory for the decoded samples";
    log::warn(media_logs::kDecoder, "[task][media_decoder] failed stage=read detail={}", error);
    return std::unexpected(decode_failed(error));
  }

  // Output has ended; ffmpeg may still be finishing (or hanging): keep asking the receiver.
  const auto outcome = run->run_to_end(ticker, SteadyClock::time_point::max(), {});
  if (outcome.stop == FfmpegRun::Stop::Cancelled) return std::unexpected(cancelled());
  if (outcome.stop != FfmpegRun::Stop::Exited) {
    log::warn(media_logs::kDecoder, "[task][media_decoder] failed stage=wait detail={}", outcome.error);
    return std::unexpected(decode_failed(outcome.error));
  }
  const std::string detail = stderr_detail(run->finish_stderr());
  if (!outcome.exit.success()) {
    const std::string status = outcome.exit.text();
    log::warn(media_logs::kDecoder, "[task][media_decoder] failed stage=decode detail=status={} stderr={}", status,
              detail);
    return std::unexpected(decode_failed(fmt::format("status={} stderr={}", status, detail)));
  }
  if (samples.empty()) {
    log::warn(media_logs::kDecoder, "[task][media_decoder] decoded audio is empty stderr={}", detail);
    return std::unexpected(MediaDecodeError{MediaDecodeErrorKind::EmptyAudio, {}});
  }
  if (!detail.empty()) log::warn(media_logs::kDecoder, "[task][media_decoder] decoded with errors stderr={}", detail);
  if (!ticker.send(100)) return std::unexpected(cancelled());
  return transcribe::AudioBuffer{std::move(samples), kDecodeSampleRate, 1};
}

}  // namespace brevo::task
