/*
 * Gives the tests their common ground: the folders fixed at build time, audio made in memory or
 * read from a file, and a temporary folder tied to a scope. The helpers do not depend on each
 * other's state, apart from the process-wide ONNX runtime that is initialised on demand.
 */
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "transcribe_core/audio/audio_buffer.h"
#include "transcribe_core/onnx/onnx_runtime.h"

namespace brevo::transcribe::testing {

// Real model and audio files: $BREVO_SHARED_DIR, else <repo>/../shared.
inline std::filesystem::path shared_dir() {
  // An empty variable counts as unset, so it falls through to the folder beside the source tree.
  if (const char* env = std::getenv("BREVO_SHARED_DIR"); env != nullptr && *env != '\0') return env;
  return std::filesystem::path(BREVO_SOURCE_DIR) / ".." / "shared";
}

inline std::filesystem::path stub_model_dir() { return BREVO_VAD_STUB_DIR; }
inline std::filesystem::path asr_stub_dir() { return BREVO_ASR_STUB_DIR; }
inline std::filesystem::path fixtures_dir() { return BREVO_FIXTURES_DIR; }
inline std::filesystem::path ort_dir() { return BREVO_ORT_LIB_DIR; }

// The runtime is process-wide; each test process initialises it once.
inline bool ensure_onnx_runtime() {
  if (onnx::onnx_runtime_ready()) return true;
  return onnx::init_onnx_runtime(ort_dir()).has_value();
}

// Samples as a 16 kHz mono buffer.
inline AudioBuffer mono16k(std::vector<float> samples) {
  return *audio_buffer_from_interleaved(std::move(samples), 16000, 1);
}

inline std::vector<float> sine(double freq, double rate, std::size_t n, double amplitude = 0.5, double phase = 0.0) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // i / rate is the time in seconds: 1000 Hz at a rate of 16000 repeats every 16 samples.
    out[i] =
        static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate + phase));
  }
  return out;
}

// Mono float samples of a WAV file (libsndfile reads past any extra chunks correctly).
struct WavData {
  std::vector<float> samples;
  int rate = 0;
  int channels = 0;
};
inline std::optional<WavData> read_wav(const std::filesystem::path& path) {
  // libsndfile expects the format field to be zero when a file is opened for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return std::nullopt;
  WavData wav;
  wav.rate = info.samplerate;
  wav.channels = info.channels;
  // Channels stay interleaved and are not mixed down: 100 stereo frames give 200 floats. The read
  // below counts in frames, so the buffer must hold frames times channels.
  wav.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  sf_readf_float(file, wav.samples.data(), info.frames);
  sf_close(file);
  return wav;
}

// A fresh temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brevo_tc_XXXXXX").string();
    // mkdtemp writes the final name over the X characters, which is why pattern is a modifiable
    // string.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failure without throwing, so the destructor cannot raise
    // an exception for it.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  static void touch(const std::filesystem::path& file) { std::ofstream(file, std::ios::binary).flush(); }
  std::filesystem::path write(const std::string& name, const std::string& text) const {
    // An existing file of that name is replaced, so a test can write several versions in turn.
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace brevo::transcribe::testing
