#pragma once

#include <filesystem>

#include "transcribe_core/speech_library/gpu_probe.h"

namespace brevo {

inline constexpr std::string_view kProbeSwitch = transcribe::kProbeSwitch;

// True only when the first argument after the program path is exactly the probe switch.
bool is_gpu_probe_invocation(int argc, const char* const* argv);

// The probe child's work (the speech core's run_gpu_probe_child): 0 when the library's default
// back ends started, else 1 (also when the library is missing). Prints nothing.
int run_gpu_probe(const std::filesystem::path& app_dir);

// Ends the process with the probe's status when the switch was given; returns otherwise.
void handle_gpu_probe_switch(int argc, const char* const* argv);

}  // namespace brevo
