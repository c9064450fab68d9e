// diarize_file MODEL_DIR FILE.wav [--vad VAD_DIR]
// Prints the speaker turns the CAM++ diarizer finds in FILE.wav, one JSON object per line
// ({"start_ms":…,"end_ms":…,"speaker":N}, N from 0), then a line with the timing. MODEL_DIR holds
// campplus_cn.onnx; speech ranges come from the FSMN detector in VAD_DIR when given, else the
// whole file is one range.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "bench/transcribe_core/wav_input.h"
#include "transcribe_core/onnx/onnx_runtime.h"
#include "transcribe_core/speaker_diarization/campplus_diarizer.h"
#include "transcribe_core/vad_engine/vad_engine.h"

using namespace brevo::transcribe;
namespace fs = std::filesystem;

namespace {

// Prints the message and gives back 1, so main can report and leave in one statement. Exit code 2
// is kept for wrong usage.
int fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The strcmp runs only once argc is known to be 5, so argv[3] exists when it is read.
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--vad") == 0)) {
    std::fprintf(stderr, "usage: %s MODEL_DIR FILE.wav [--vad VAD_DIR]\n", argv[0]);
    return 2;
  }
  // Log lines go to stderr, which leaves stdout to the JSON lines and the timing line.
  brevo::log::set_console(brevo::log::Console::Stderr);
  if (auto ok = brevo::onnx::init_onnx_runtime(bench::runtime_dir(argv[0])); !ok) return fail(ok.error().message);
  auto audio = bench::read_wav_buffer(argv[2]);
  if (!audio) return fail(std::string("cannot read ") + argv[2]);

  using clock = std::chrono::steady_clock;
  // The clock starts after the WAV has been read, so disk time for the audio is in neither figure.
  const auto t0 = clock::now();
  auto diarizer = CampplusDiarizer::create(fs::path(argv[1]) / "campplus_cn.onnx");
  if (!diarizer) return fail(diarizer.error().message);
  // The diarizer dictates the sample format. The converted audio then feeds both the detector and
  // the diarizer, so the ranges and the turns share one timeline.
  auto converted = convert_audio_to_spec(*audio, (*diarizer)->expected_audio_spec());
  if (!converted) return fail(converted.error().message);

  // Without --vad this single range, from 0 to the full duration, is what gets diarized; a
  // detector result replaces it below.
  std::vector<SpeechRange> ranges{{0, audio_duration_ms(converted->get())}};
  if (argc == 5) {
    const fs::path dir = argv[4];
    // The quantised model wins when both files are present.
    const fs::path model = fs::exists(dir / "model_quant.onnx") ? dir / "model_quant.onnx" : dir / "model.onnx";
    auto vad = FsmnVad::load({dir / "config.yaml", dir / "am.mvn", model});
    if (!vad) return fail(vad.error().message);
    auto detected = FsmnVadEngine(*vad).detect(converted->get());
    if (!detected) return fail(detected.error().message);
    ranges = std::move(*detected);
  }
  // Everything up to here, including conversion and detection, counts as load_and_vad_ms.
  const auto t1 = clock::now();
  // The get() waits for the result, so t2 is taken after the work is done and not just after it is
  // queued.
  auto turns = (*diarizer)->diarize(converted->get(), ranges).get();
  const auto t2 = clock::now();
  if (!turns) return fail(turns.error().message);

  for (const auto& t : *turns) {
    std::printf("{\"start_ms\":%llu,\"end_ms\":%llu,\"speaker\":%llu}\n", static_cast<unsigned long long>(t.start_ms),
                static_cast<unsigned long long>(t.end_ms), static_cast<unsigned long long>(t.speaker));
  }
  const double audio_ms = static_cast<double>(audio_duration_ms(*audio));
  const double prepare_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  const double diarize_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
  // rtf covers diarization alone: 600 ms of work on 60000 ms of audio prints 0.01000.
  std::printf("audio_ms=%.0f ranges=%zu load_and_vad_ms=%.1f diarize_ms=%.1f rtf=%.5f\n", audio_ms, ranges.size(),
              prepare_ms, diarize_ms, diarize_ms / audio_ms);
  return 0;
}
