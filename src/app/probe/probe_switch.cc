/*
 * Matches the probe switch in argv[1] alone, has the speech core do the work and ends the process
 * with its status.
 */
#include "app/probe/probe_switch.h"

#include <cstdlib>
#include <string_view>

#include "base/core/app_paths.h"
#include "transcribe_core/speech_library/gpu_probe.h"

namespace brevo {

bool is_gpu_probe_invocation(int argc, const char* const* argv) {
  return argc >= 2 && argv[1] != nullptr && std::string_view(argv[1]) == kProbeSwitch;
}

int run_gpu_probe(const std::filesystem::path& app_dir) { return transcribe::run_gpu_probe_child(app_dir); }

void handle_gpu_probe_switch(int argc, const char* const* argv) {
  if (!is_gpu_probe_invocation(argc, argv)) return;
  auto exe = executable_path();
  // When the executable's path is unknown there is no folder to load from, which counts as a
  // failed probe.
  int status = exe ? run_gpu_probe(exe->parent_path()) : 1;
  std::_Exit(status);
}

}  // namespace brevo
