#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>

#include "recording/recording_error.h"

// The WAV file of a live recording: RIFF, 16-bit PCM, one channel, 16 kHz. Every flush also
// rewrites the header's sizes and syncs the file, so a crash or a power loss leaves a playable
// file holding everything up to the last flush.
namespace brevo::live_recording {

inline constexpr std::uint32_t kWavRate = 16000;
inline constexpr std::uint64_t kFlushEverySamples = 48000;  // 3 s

// The 16-bit value of one sample: clamped to [-1, 1], scaled by 32767, truncated; NaN is 0.
std::int16_t pcm16_of(float sample);

class LiveWavWriter {
 public:
  // Creates the parent folders and the file (WriteFailed on either).
  // Inside the data folder the file is private; in a folder the user chose the umask decides.
  static std::expected<LiveWavWriter, recording::RecordingError> create(const std::filesystem::path& path);

  LiveWavWriter(LiveWavWriter&&) noexcept = default;
  LiveWavWriter& operator=(LiveWavWriter&&) noexcept = default;

  // Writes the samples; flushes once more than 47,999 samples were written since the last flush.
  std::expected<void, recording::RecordingError> write(std::span<const float> samples);
  std::expected<void, recording::RecordingError> flush();
  // Final sizes and the last flush; the file is closed afterwards.
  std::expected<void, recording::RecordingError> finalize();

  std::uint64_t samples_written() const { return samples_; }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  explicit LiveWavWriter(std::unique_ptr<std::FILE, Closer> file) : file_(std::move(file)) {}

  std::unique_ptr<std::FILE, Closer> file_;
  std::uint64_t samples_ = 0;
  std::uint64_t since_flush_ = 0;
};

// Deletes a recording's file; a failure is only logged.
void remove_wav_file(const std::filesystem::path& path);

}  // namespace brevo::live_recording
