// A stand-in for the application in GPU probe tests: with the probe switch it does the probe
// child's work against the speech library beside it, as the application does.
#include <filesystem>
#include <string_view>

#include "transcribe_core/speech_library/gpu_probe.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::string_view(argv[1]) != brevo::transcribe::kProbeSwitch) return 2;
  std::error_code ec;
  const auto dir = std::filesystem::canonical("/proc/self/exe", ec).parent_path();
  return brevo::transcribe::run_gpu_probe_child(dir);
}
