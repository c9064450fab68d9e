// transcribe_file MODEL_DIR INPUT [--media] [--engine KIND] [--vad DIR] [--punc PUNC_DIR]
//                 [--hotwords FILE] [--language CODE]
// Recognises a WAV file with any recogniser kind and prints one JSON object per segment,
// {"start_ms":…,"end_ms":…,"text":"…"}, then one line with the time of each stage.
// With --media, INPUT may be any audio or video file: it is decoded by ffmpeg exactly as a
// transcription task decodes it (VELMORANTE_FFMPEG, ffmpeg beside the program, or PATH), and the
// timing line gains the decode time.
// KIND: paraformer-zh, paraformer-en, contextual, sense-voice; without it config.yaml decides.
#include <sndfile.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/core/runtime.h"
#include "base/log/log.h"
#include "task/media/media_decode.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/text/unicode_text.h"
#include "transcribe_core/tools/file_transcription.h"

namespace {

namespace fs = std::filesystem;
using namespace brevo::transcribe;

// Returns 1 so that callers can report and exit in one statement; status 2 goes with the usage
// text instead.
int fail(const std::string& message) {
  std::fprintf(stderr, "transcribe_file: %s\n", message.c_str());
  return 1;
}

// Yields the samples at the file's own rate and channel count, or a message ready for fail().
std::expected<AudioBuffer, std::string> read_wav(const fs::path& path) {
  // Opening the file plainly first lets a missing or unreadable one be reported with the system's
  // reason, not as a wrong format.
  if (std::ifstream probe(path, std::ios::binary); !probe) {
    return std::unexpected("cannot read " + path.string() + ": " + std::strerror(errno));
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return std::unexpected(path.string() + " is not a WAV audio file (" + sf_strerror(nullptr) + ")");
  }
  // libsndfile also opens other containers, such as FLAC and AIFF, so success above does not prove
  // a WAV. The mask drops the sample encoding and leaves the container; the extensible and RF64
  // variants count as WAV too.
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
    sf_close(file);
    return std::unexpected(path.string() + " is not a WAV audio file");
  }
  // A frame holds one sample per channel: 2 s of stereo at 48000 Hz is 96000 frames, hence 192000
  // floats.
  std::vector<float> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  // The header may promise more frames than could be read; cutting to the count returned keeps the
  // zero-filled rest from passing as silence.
  samples.resize(static_cast<std::size_t>(read) * static_cast<std::size_t>(info.channels));
  auto buffer = audio_buffer_from_interleaved(std::move(samples), static_cast<std::uint32_t>(info.samplerate),
                                              static_cast<std::uint16_t>(info.channels));
  if (!buffer) return std::unexpected(path.string() + ": " + buffer.error().message);
  return std::move(*buffer);
}

// One hotword per line, in file order with duplicates kept; lines that are empty after trimming
// are skipped.
std::expected<std::vector<std::string>, std::string> read_hotwords(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::unexpected("cannot read " + path.string() + ": " + std::strerror(errno));
  std::vector<std::string> words;
  for (std::string line; std::getline(in, line);) {
    std::string word(text::trim(line));
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

fs::path program_dir() {
  std::error_code ec;
  // Resolves the link to the running executable, so the result does not depend on the working
  // directory. With the error code a failure does not throw but gives an empty path.
  return fs::canonical("/proc/self/exe", ec).parent_path();
}

}  // namespace

// Options are parsed first, then the runtime is set up, the audio loaded and recognition run. No
// JSON is printed until recognition has succeeded, so a failure never leaves a partial list of
// segments.
int main(int argc, char** argv) {
  const char* usage =
      "usage: transcribe_file MODEL_DIR INPUT [--media] [--engine paraformer-zh|paraformer-en|contextual|sense-voice] "
      "[--vad DIR] [--punc PUNC_DIR] [--hotwords FILE] [--language CODE]";
  if (argc < 3) {
    std::fprintf(stderr, "%s\n", usage);
    return 2;
  }
  // Standard error carries only the one line of a failure.
  brevo::log::set_console(brevo::log::Console::None);
  tools::FileTranscriptionRequest request;
  request.model_dir = argv[1];
  const fs::path input = argv[2];
  bool media = false;
  // Each round steps over a flag and its value. For a switch the index is taken back by one:
  // --media at 3 becomes 2, and the step then lands on 4, the next flag.
  for (int i = 3; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--media") {
      media = true;
      --i;  // a switch without a value
      continue;
    }
    // Guards the argv[i + 1] read below, which every flag other than --media needs.
    if (i + 1 >= argc) return fail("missing value after " + flag);
    const std::string value = argv[i + 1];
    if (flag == "--engine") {
      request.engine = tools::parse_engine_kind(value);
      // An unset engine means that the configuration decides, so a misspelt kind has to stop here
      // or it would silently select that default.
      if (!request.engine) return fail("unknown engine " + value);
    } else if (flag == "--vad") {
      request.vad_dir = value;
    } else if (flag == "--punc") {
      request.punctuation_dir = value;
    } else if (flag == "--hotwords") {
      // Read while parsing, so an unreadable list fails before any model work. A repeated flag
      // replaces the earlier list.
      auto words = read_hotwords(value);
      if (!words) return fail(words.error());
      request.hotwords = std::move(*words);
    } else if (flag == "--language") {
      request.language = value;
    } else {
      std::fprintf(stderr, "%s\n", usage);
      return 2;
    }
  }
  // Done before the input is touched, so a runtime that cannot be set up costs no decoding time.
  if (auto ok = brevo::onnx::init_onnx_runtime(program_dir()); !ok) return fail(ok.error().message);
  // Stays empty for a plain WAV, which also keeps the decode entry out of the timing line.
  std::optional<double> decode_ms;
  std::expected<AudioBuffer, std::string> audio;
  if (media) {
    const auto started = std::chrono::steady_clock::now();
    auto decoded = brevo::task::decode_media_to_pcm(input, {});
    // Handled here because the decoder has its own error type; read_wav's string error is checked
    // after both branches.
    if (!decoded) return fail(input.string() + ": " + decoded.error().debug_text());
    decode_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    audio = std::move(*decoded);
  } else {
    audio = read_wav(input);
  }
  if (!audio) return fail(audio.error());

  brevo::Runtime runtime(1, 2);
  auto result = tools::transcribe_audio(request, *audio, brevo::onnx::blocking_executor(runtime));
  if (!result) return fail(result.error());
  for (const auto& s : result->segments) {
    // The ordered variant keeps the keys as written here. dump() without an indent escapes line
    // breaks inside the text, so one printed line is one whole object.
    nlohmann::ordered_json line{{"start_ms", s.start_ms}, {"end_ms", s.end_ms}, {"text", s.text}};
    std::printf("%s\n", line.dump().c_str());
  }
  const auto& t = result->times;
  // A braced list becomes a JSON object only while every element is a pair starting with a string;
  // any other element would turn it into an array.
  nlohmann::ordered_json timing{{"timing_ms",
                                 {{"load", t.load},
                                  {"vad", t.vad},
                                  {"recognize", t.recognize},
                                  {"punctuate", t.punctuate},
                                  {"inference", t.inference},
                                  {"total", t.total}}},
                                {"audio_ms", audio_duration_ms(*audio)}};
  // Decoding ended before transcribe_audio began, so this time is not part of total and has to be
  // added to it for the whole cost.
  if (decode_ms) timing["timing_ms"]["decode"] = *decode_ms;
  std::printf("%s\n", timing.dump().c_str());
  return 0;
}
