#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <new>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "task/media/ffmpeg_run.h"
#include "task/media/log_channels.h"
#include "task/media/media_decode.h"
#include "task/media/media_runs.h"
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
  // One thread for decoding and for the filters. Audio decoders that split their work over
  // frames (FLAC) otherwise start a thread per core and spend more time handing frames between
  // them than decoding, twice as long on two cores; the samples are the same either way. The
  // filter graphs start a pool per core that audio filters never use.
  std::vector<std::string> args{"-hide_banner", "-nostdin", "-loglevel", "error", "-threads", "1"};
  args.insert(args.end(), {"-i", ffmpeg_input_argument(path)});
  if (filter) {
    args.insert(args.end(), {"-filter_complex_threads", "1", "-filter_complex", *filter});
  } else {
    args.insert(args.end(), {"-filter_threads", "1", "-vn"});
  }
  // Into a pipe ffmpeg would otherwise write every packet (a few KiB) at once; letting it fill
  // its output buffer first halves the cost of getting the samples across.
  args.insert(args.end(), {"-ac", "1", "-ar", "16000", "-f", "f32le", "-flush_packets", "0", "pipe:1"});
  return args;
}

constexpr int kPipeBytes = 1 << 20;

// Each write ffmpeg makes into a pipe that we wait on wakes us, a few thousand times for a long
// file, and every wake-up is paid for on ffmpeg's side of the pipe, which is the one that sets the
// pace. Once the pipe has been emptied, it is left to fill about halfway before it is read again;
// the pause follows the output rate seen so far, so that ffmpeg never finds the pipe full. With
// a small pipe, or before the rate is known, the pipe is read as soon as anything arrives.
SteadyClock::duration output_pause(std::uint64_t bytes_read, SteadyClock::duration elapsed, std::size_t pipe_bytes) {
  constexpr std::uint64_t kKnownAfter = 1 << 20;
  constexpr auto kLongest = std::chrono::milliseconds(4);
  if (pipe_bytes < static_cast<std::size_t>(kPipeBytes) || bytes_read < kKnownAfter) return {};
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (!(seconds > 0)) return {};
  const double rate = static_cast<double>(bytes_read) / seconds;
  const auto pause = std::chrono::duration<double>(static_cast<double>(pipe_bytes) / 2 / rate);
  // Waits are counted in whole milliseconds: output that half fills the pipe sooner is read at once.
  if (pause < std::chrono::milliseconds(1)) return {};
  return pause < kLongest ? std::chrono::duration_cast<SteadyClock::duration>(pause) : SteadyClock::duration(kLongest);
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

MediaDecodeError read_failed(int error_number) {
  const std::string error = std::generic_category().message(error_number);
  log::warn(media_logs::kDecoder, "[task][media_decoder] failed stage=read detail={}", error);
  return decode_failed(error);
}

// One decoding: the probe, the scan and the decode run, overlapped. ffmpeg takes a good part of a
// second just to start, so run one after the other they would make the user wait for three
// starts and a whole pass over the file before the first sample. Instead the decode run starts
// at once beside the probe with the plain arguments, which is what nearly every file needs; the
// probe's answer then either confirms it, or has it started again with the mix its streams
// need, or ends everything with the probe's error. The scan starts once the probe has answered
// and runs beside the decode; its duration sizes the sample list and the progress from when it
// arrives, and a decode that ends first no longer needs it. The result is the same as that of
// the three runs one after the other; only the waiting is shorter.
class Decoding {
 public:
  Decoding(const fs::path& ffmpeg, const fs::path& path, const DecodeProgressSink& progress,
           const FfmpegTimeLimits& limits)
      : ffmpeg_(ffmpeg), path_(path), limits_(limits), ticker_(&progress) {}

  std::expected<transcribe::AudioBuffer, MediaDecodeError> run();

 private:
  // Asked before every start: a receiver gone between two runs starts no further ffmpeg.
  std::optional<MediaDecodeError> start_decode(const std::optional<std::string>& filter);
  std::optional<MediaDecodeError> take_probe(ProbeRun::Result result);
  std::optional<MediaDecodeError> read_output();
  // After a read that emptied the pipe: when to look at it again (see output_pause).
  void pace_after_read(std::size_t got, std::size_t asked);
  void take_scan(const ScanRun::Result& result);
  // Sends a higher percentage as soon as there is one, else the last one when it is due.
  bool report();
  std::expected<transcribe::AudioBuffer, MediaDecodeError> finish();

  const fs::path& ffmpeg_;
  const fs::path& path_;
  const FfmpegTimeLimits& limits_;
  ProgressTicker ticker_;
  std::optional<ProbeRun> probe_;
  std::optional<ScanRun> scan_;
  std::optional<FfmpegRun> decode_;
  std::optional<PcmCollector> pcm_;
  bool confirmed_ = false;  // the probe has answered and the decode run is the one it asks for
  bool output_ended_ = false;
  std::uint64_t expected_bytes_ = 0;
  std::size_t reserve_ = 0;
  std::size_t pipe_bytes_ = 0;  // the decode run's pipe capacity, as the system granted it
  std::optional<SteadyClock::time_point> first_output_;
  SteadyClock::time_point resume_reading_{};
};

std::optional<MediaDecodeError> Decoding::start_decode(const std::optional<std::string>& filter) {
  decode_.reset();  // a run started on a guess that the probe did not confirm
  if (!ticker_.send(ticker_.last())) return cancelled();
  auto run = FfmpegRun::start(ffmpeg_, decode_arguments(path_, filter), true, kDecodeStderrBytes);
  if (!run) return run.error();
  decode_.emplace(std::move(*run));
  // A larger pipe lets ffmpeg run ahead while we copy; the system's limit may refuse it.
  const int granted = ::fcntl(decode_->stdout_pipe().get(), F_SETPIPE_SZ, kPipeBytes);
  pipe_bytes_ = granted > 0 ? static_cast<std::size_t>(granted) : 0;
  pcm_.emplace(reserve_);
  output_ended_ = false;
  first_output_.reset();
  resume_reading_ = {};
  return std::nullopt;
}

std::optional<MediaDecodeError> Decoding::take_probe(ProbeRun::Result result) {
  const auto claimed = probe_->claimed_seconds();
  probe_.reset();
  if (!result) return result.error();
  // Until the scan has measured the file, the container's own claim sizes the sample list, so
  // that it is not copied over and over as it grows meanwhile.
  if (claimed) {
    reserve_ = initial_sample_reservation(*claimed, file_size_or_zero(path_));
    pcm_->reserve(reserve_);
  }
  const auto filter = build_audio_mix_filter(*result);
  if (filter) {
    if (auto failed = start_decode(filter)) return failed;
  }
  confirmed_ = true;
  if (!ticker_.send(ticker_.last())) return cancelled();
  // A scan that cannot start (already logged) is no error here: decoding goes on without a duration.
  if (auto scan = ScanRun::start(ffmpeg_, path_, limits_)) scan_.emplace(std::move(*scan));
  return std::nullopt;
}

void Decoding::take_scan(const ScanRun::Result& result) {
  scan_.reset();
  if (!result) return;  // already logged; the list grows as it fills and progress stays at 0
  expected_bytes_ = saturated_bytes(*result);
  reserve_ = initial_sample_reservation(*result, file_size_or_zero(path_));
  pcm_->reserve(reserve_);
}

std::optional<MediaDecodeError> Decoding::read_output() {
  const int out = decode_->stdout_pipe().get();
  const auto area = pcm_->write_area();
  const ssize_t got = ::read(out, area.data(), area.size());
  if (got < 0) return errno == EINTR || errno == EAGAIN ? std::nullopt : std::optional(read_failed(errno));
  if (got == 0) {
    decode_->stdout_pipe().reset();
    output_ended_ = true;
  } else {
    pcm_->commit(static_cast<std::size_t>(got));
    pace_after_read(static_cast<std::size_t>(got), area.size());
  }
  return std::nullopt;
}

void Decoding::pace_after_read(std::size_t got, std::size_t asked) {
  const auto now = SteadyClock::now();
  if (!first_output_) first_output_ = now;
  if (got >= asked) return;  // more is waiting: read on
  resume_reading_ = now + output_pause(pcm_->bytes_read(), now - *first_output_, pipe_bytes_);
}

bool Decoding::report() {
  // Before the probe has confirmed the run, its output may still be thrown away.
  const std::uint8_t percent = confirmed_ ? percent_of(pcm_->bytes_read(), expected_bytes_) : 0;
  if (percent > ticker_.last()) return ticker_.send(percent);
  return ticker_.tick();
}

std::expected<transcribe::AudioBuffer, MediaDecodeError> Decoding::run() {
  if (!ticker_.send(0)) return std::unexpected(cancelled());
  // The decode run first: its start-up is on the way to the last sample, the probe's is not.
  if (auto failed = start_decode(std::nullopt)) return std::unexpected(*failed);
  auto probe = ProbeRun::start(ffmpeg_, path_, limits_);
  if (!probe) return std::unexpected(probe.error());
  probe_.emplace(std::move(*probe));

  try {
    while (!(confirmed_ && output_ended_)) {
      if (probe_) {
        if (auto result = probe_->step()) {
          if (auto failed = take_probe(std::move(*result))) return std::unexpected(*failed);
          continue;  // the decode run may have been started anew
        }
      }
      if (scan_) {
        if (auto result = scan_->step()) take_scan(*result);
      }
      const bool resting = SteadyClock::now() < resume_reading_;
      const int out = output_ended_ || resting ? -1 : decode_->stdout_pipe().get();
      if (out >= 0) {
        pollfd p{out, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno != EINTR) return std::unexpected(read_failed(errno));
        if (ready > 0) {
          if (auto failed = read_output()) return std::unexpected(*failed);
          if (!report()) return std::unexpected(cancelled());
          continue;  // output first: ffmpeg must never wait for room in the pipe
        }
      }
      if (!report()) return std::unexpected(cancelled());
      // Only what is still waited for: a -1 among these means a child without an exit descriptor.
      auto until = SteadyClock::now() + kProgressResend;
      if (resting) until = std::min(until, resume_reading_);
      std::array<int, 3> fds{};
      std::size_t count = 0;
      if (out >= 0) fds[count++] = out;
      if (probe_) {
        fds[count++] = probe_->wait_fd();
        until = std::min(until, probe_->deadline());
      }
      if (scan_) {
        fds[count++] = scan_->wait_fd();
        until = std::min(until, scan_->deadline());
      }
      wait_for_any(std::span(fds).first(count), until);
    }
  } catch (const std::bad_alloc&) {
    const std::string error = "not enough memory for the decoded samples";
    log::warn(media_logs::kDecoder, "[task][media_decoder] failed stage=read detail={}", error);
    return std::unexpected(decode_failed(error));
  }
  // A duration still on its way is of no more use: the samples are all here.
  scan_.reset();
  return finish();
}

std::expected<transcribe::AudioBuffer, MediaDecodeError> Decoding::finish() {
  std::vector<float> samples = pcm_->finish();
  // Output has ended; ffmpeg may still be finishing (or hanging): keep asking the receiver.
  const auto outcome = decode_->run_to_end(ticker_, SteadyClock::time_point::max(), {});
  if (outcome.stop == FfmpegRun::Stop::Cancelled) return std::unexpected(cancelled());
  if (outcome.stop != FfmpegRun::Stop::Exited) {
    log::warn(media_logs::kDecoder, "[task][media_decoder] failed stage=wait detail={}", outcome.error);
    return std::unexpected(decode_failed(outcome.error));
  }
  const std::string detail = stderr_detail(decode_->finish_stderr());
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
  if (!ticker_.send(100)) return std::unexpected(cancelled());
  return transcribe::AudioBuffer{std::move(samples), kDecodeSampleRate, 1};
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
  return Decoding(*ffmpeg, path, progress, limits).run();
}

}  // namespace brevo::task
