// vad_file MODEL_DIR FILE.wav
// Prints the speech ranges the FSMN detector finds in FILE.wav as a JSON array of
// [start_ms, end_ms] pairs, then a line with the timing.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/log/log.h"
#include "bench/transcribe_core/wav_input.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/vad_engine/vad_engine.h"

using namespace brevo::transcribe;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  // Wrong usage exits with 2, later failures with 1.
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MODEL_DIR FILE.wav\n", argv[0]);
    return 2;
  }
  // Keeps log lines off stdout, where the JSON array and the timing line go.
  brevo::log::set_console(brevo::log::Console::Stderr);
  const fs::path dir = argv[1];
  if (auto ok = brevo::onnx::init_onnx_runtime(bench::runtime_dir(argv[0])); !ok) {
    std::fprintf(stderr, "%s\n", ok.error().message.c_str());
    return 1;
  }
  auto audio = bench::read_wav_buffer(argv[2]);
  if (!audio) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  using clock = std::chrono::steady_clock;
  // Reading the WAV is already done, so load_ms covers choosing and loading the model and building
  // the engine.
  const auto t0 = clock::now();
  const fs::path model = fs::exists(dir / "model_quant.onnx") ? dir / "model_quant.onnx" : dir / "model.onnx";
  auto vad = FsmnVad::load({dir / "config.yaml", dir / "am.mvn", model});
  if (!vad) {
    std::fprintf(stderr, "%s\n", vad.error().message.c_str());
    return 1;
  }
  FsmnVadEngine engine(*vad);
  const auto t1 = clock::now();
  // The conversion falls after t1 and is therefore counted in detect_ms. It needs the engine
  // first, which states the format it expects.
  auto converted = convert_audio_to_spec(*audio, engine.expected_audio_spec());
  if (!converted) {
    std::fprintf(stderr, "%s\n", converted.error().message.c_str());
    return 1;
  }
  auto ranges = engine.detect(converted->get());
  const auto t2 = clock::now();
  if (!ranges) {
    std::fprintf(stderr, "%s\n", ranges.error().message.c_str());
    return 1;
  }
  // The comma goes before each pair but the first: ranges 0 to 500 and 800 to 1200 give
  // [[0,500],[800,1200]], and no ranges give [].
  std::string json = "[";
  for (std::size_t i = 0; i < ranges->size(); ++i) {
    json += (i ? ",[" : "[") + std::to_string((*ranges)[i].start_ms) + "," + std::to_string((*ranges)[i].end_ms) + "]";
  }
  json += "]";
  const double audio_ms = static_cast<double>(audio_duration_ms(*audio));
  const double load_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  const double detect_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
  std::printf("%s\n", json.c_str());
  // rtf and speed are reciprocals: 60000 ms of audio handled in 120 ms prints rtf=0.00200 and
  // speed=500x. The model field shows which of the two files was picked.
  std::printf("audio_ms=%.0f load_ms=%.1f detect_ms=%.1f rtf=%.5f speed=%.0fx model=%s\n", audio_ms, load_ms, detect_ms,
              detect_ms / audio_ms, audio_ms / detect_ms, model.filename().c_str());
  return 0;
}
