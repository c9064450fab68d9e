#pragma once

#include <filesystem>

namespace brevo {

inline constexpr std::string_view kProbeSwitch = "--probe-gpu-backends";

// True only when the first argument after the program path is exactly the probe switch.
bool is_gpu_probe_invocation(int argc, const char* const* argv);

// The probe child's work: loads the speech library from the application folder, initialises its
// default back ends and walks its devices. 0 when the initialisation succeeded, else 1 (also
// when the library is missing or lacks the entry points). Prints nothing.
int run_gpu_probe(const std::filesystem::path& app_dir);

// Ends the process with the probe's status when the switch was given; returns otherwise.
void handle_gpu_probe_switch(int argc, const char* const* argv);

}  // namespace brevo
