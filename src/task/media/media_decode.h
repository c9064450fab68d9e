#pragma once

// Reading media through an ffmpeg child process: where ffmpeg is, which audio streams a file
// has, how long it lasts, and decoding it to 16 kHz mono float samples.
//
//   auto ffmpeg = resolve_ffmpeg_path();                  // VELMORANTE_FFMPEG, beside us, PATH
//   auto audio = decode_media_to_pcm(path, [&](std::uint8_t percent) {
//     return progress.publish(percent);                   // false: nobody listens, stop
//   });
//
// Every call blocks: run it on the blocking pool. No ffmpeg child outlives a call.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"

namespace brevo::task {

// In the order the worker maps them onto its own errors.
enum class MediaDecodeErrorKind { FfmpegMissing, NoAudioTrack, DecodeFailed, EmptyAudio, Cancelled };

struct MediaDecodeError {
  MediaDecodeErrorKind kind = MediaDecodeErrorKind::DecodeFailed;
  std::string detail;  // only FfmpegMissing and DecodeFailed carry one

  // "FfmpegMissing(detail)", "NoAudioTrack", ...
  std::string debug_text() const;
};

// One audio stream of input 0, as the probe lists it.
struct AudioStreamInfo {
  std::uint64_t index = 0;
  double start_offset = 0.0;  // seconds after the container's start, never negative
};

// Receives the decoding percentage (0..100). Returning false means the receiver has gone:
// decoding stops with Cancelled and its ffmpeg child is killed.
using DecodeProgressSink = std::function<bool(std::uint8_t percent)>;

std::expected<std::filesystem::path, MediaDecodeError> resolve_ffmpeg_path();
std::expected<std::vector<AudioStreamInfo>, MediaDecodeError> probe_media(const std::filesystem::path& ffmpeg,
                                                                          const std::filesystem::path& path);
std::expected<double, MediaDecodeError> scan_media_duration(const std::filesystem::path& ffmpeg,
                                                            const std::filesystem::path& path);
std::optional<std::string> build_audio_mix_filter(const std::vector<AudioStreamInfo>& streams);

// 16,000 Hz, one channel, samples in file order.
std::expected<transcribe::AudioBuffer, MediaDecodeError> decode_media_to_pcm(const std::filesystem::path& path,
                                                                             const DecodeProgressSink& progress);

// How long the runs before decoding may take. The probe reads only the head of a file; the scan
// reads the whole file but decodes nothing, so its limit grows with the file's size at a rate
// below any local disk or stick. Decoding itself has no limit: only its receiver ends it. The
// forms above without limits use these defaults (and their probe and scan cannot be called off).
struct FfmpegTimeLimits {
  std::chrono::milliseconds probe{30'000};
  std::chrono::milliseconds scan_base{60'000};
  std::uint64_t scan_bytes_per_second = 4ull * 1024 * 1024;

  std::chrono::milliseconds scan_limit(std::uint64_t file_bytes) const;
};

// As above, with the runs' time limits, and with `still_wanted` asked (with 0) about every
// 250 ms while the probe or scan runs: false ends the run with Cancelled, its child killed. A
// run over its limit fails with DecodeFailed ("probe timed out after 30 s").
std::expected<std::vector<AudioStreamInfo>, MediaDecodeError> probe_media(const std::filesystem::path& ffmpeg,
                                                                          const std::filesystem::path& path,
                                                                          const DecodeProgressSink& still_wanted,
                                                                          const FfmpegTimeLimits& limits);
std::expected<double, MediaDecodeError> scan_media_duration(const std::filesystem::path& ffmpeg,
                                                            const std::filesystem::path& path,
                                                            const DecodeProgressSink& still_wanted,
                                                            const FfmpegTimeLimits& limits);
std::expected<transcribe::AudioBuffer, MediaDecodeError> decode_media_to_pcm(const std::filesystem::path& path,
                                                                             const DecodeProgressSink& progress,
                                                                             const FfmpegTimeLimits& limits);

}  // namespace brevo::task
