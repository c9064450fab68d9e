/*
 * Turns float samples into a WAV file that grows on disk and keeps a valid header along the way.
 * create opens the file and reserves the header's place, write converts and appends, and flush
 * rebuilds the header from samples_ and returns to the end of the file. finalize flushes and
 * closes; after that file_ is null, and write and flush report an error.
 */
#include "live_recording/wav_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/io/private_folders.h"
#include "live_recording/log_channels.h"

namespace brevo::live_recording {

namespace {

using recording::RecordingError;
using recording::wav_write_failure;

// 12 bytes of RIFF/WAVE, 24 of the "fmt " chunk and 8 that open the "data" chunk; the samples
// start right after.
constexpr std::uint32_t kHeaderBytes = 44;

// Shifting keeps the bytes little-endian, as WAV needs, whatever the host's order: 16000 (0x3E80)
// becomes 80 3E 00 00.
void put_u32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put_u16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::array<std::uint8_t, kHeaderBytes> header(std::uint64_t samples) {
  // Sizes saturate at what RIFF can say; 2^32 bytes is 37 hours of audio.
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(samples * 2, 0xFFFFFFFFull - 36));
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // Counts everything after this field, so 36 of the 44 header bytes plus the data: 16000 samples
  // give 32000 and 32036. The cap above keeps this sum from wrapping.
  put_u32(h.data() + 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  put_u32(h.data() + 16, 16);
  put_u16(h.data() + 20, 1);  // integer PCM
  put_u16(h.data() + 22, 1);  // channels
  put_u32(h.data() + 24, kWavRate);
  put_u32(h.data() + 28, kWavRate * 2);
  put_u16(h.data() + 32, 2);
  put_u16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  put_u32(h.data() + 40, data_bytes);
  return h;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

std::int16_t pcm16_of(float sample) {
  // Tested first: clamp would let NaN through, and converting NaN to an integer is undefined.
  if (std::isnan(sample)) return 0;
  // 0.5 becomes 16383.5 and then 16383; -1.0 becomes -32767, so -32768 is never produced.
  const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::trunc(std::clamp(scaled, -32768.0f, 32767.0f)));
}

std::expected<LiveWavWriter, RecordingError> LiveWavWriter::create(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    if (auto made = io::make_folders(path.parent_path()); !made)
      return std::unexpected(recording::file_write_failure(made.error().message()));
  }
  // O_TRUNC empties a file already at this path, so the caller must pass a name whose contents may
  // go.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, io::new_file_mode(path));
  if (fd < 0) return std::unexpected(wav_write_failure(errno_text()));
  // From here the FILE owns the descriptor and closes it; only when fdopen fails is it closed by
  // hand.
  std::unique_ptr<std::FILE, Closer> file(::fdopen(fd, "w+b"));
  if (!file) {
    ::close(fd);
    return std::unexpected(wav_write_failure(errno_text()));
  }
  const auto h = header(0);
  if (std::fwrite(h.data(), 1, h.size(), file.get()) != h.size())
    return std::unexpected(wav_write_failure(errno_text()));
  LiveWavWriter writer(std::move(file));
  if (auto flushed = writer.flush(); !flushed) return std::unexpected(flushed.error());
  return writer;
}

std::expected<void, RecordingError> LiveWavWriter::write(std::span<const float> samples) {
  if (!file_) return std::unexpected(wav_write_failure("file already finished"));
  // Capture ends with a last chunk that may be empty; an empty buffer has no storage to pass on.
  if (samples.empty()) return {};
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    put_u16(bytes.data() + 2 * i, static_cast<std::uint16_t>(pcm16_of(samples[i])));
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
    return std::unexpected(wav_write_failure(errno_text()));
  }
  // Counted only after a complete write, so the header never includes a chunk that failed.
  samples_ += samples.size();
  since_flush_ += samples.size();
  // With chunks of 1600 samples, the 30th brings the count to 48000 and flushes. A failed flush is
  // returned as this write's error.
  if (since_flush_ >= kFlushEverySamples) return flush();
  return {};
}

// The seek back to the end matters: without it the next write would land right after the header,
// over the first samples. fdatasync sees only what has left stdio's buffer, hence the second
// fflush.
std::expected<void, RecordingError> LiveWavWriter::flush() {
  std::FILE* file = file_.get();
  if (!file) return std::unexpected(wav_write_failure("file already finished"));
  const auto h = header(samples_);
  // The data first, then the sizes that count it, so the header never claims more than is there.
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0 ||
      std::fwrite(h.data(), 1, h.size(), file) != h.size() || std::fseek(file, 0, SEEK_END) != 0 ||
      std::fflush(file) != 0 || ::fdatasync(::fileno(file)) != 0) {
    return std::unexpected(wav_write_failure(errno_text()));
  }
  // Reset only on success, so after a failed periodic flush the next non-empty write tries again.
  since_flush_ = 0;
  return {};
}

std::expected<void, RecordingError> LiveWavWriter::finalize() {
  auto flushed = flush();
  // The file is closed even when the flush failed, and the flush's error is the one reported.
  // release gives up ownership first, so Closer cannot close the file a second time.
  if (file_ && std::fclose(file_.release()) != 0 && flushed) return std::unexpected(wav_write_failure(errno_text()));
  return flushed;
}

// The error_code overload does not throw, and a file that is already gone counts as no error, so
// nothing is logged for it.
void remove_wav_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) log::warn(logs::kSession, "[recording][session] remove_wav_failed error={}", ec.message());
}

}  // namespace brevo::live_recording
