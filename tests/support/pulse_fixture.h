#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace brevo::testing_support {

// A private PulseAudio daemon for one test, on a socket in a temporary folder (never the
// system's). Two null sinks: "speakers", the default sink (48 kHz stereo), whose monitor is the
// system audio; "mic_sink" (44.1 kHz mono), whose monitor is remapped into the source "mic"
// ("Test Microphone"), the default source. PULSE_SERVER points this process at it while the
// fixture lives. The daemon is killed when the fixture goes.
class PulseFixture {
 public:
  PulseFixture();
  ~PulseFixture();
  PulseFixture(const PulseFixture&) = delete;
  PulseFixture& operator=(const PulseFixture&) = delete;

  bool ready() const { return ready_; }
  const std::string& server() const { return server_; }  // "unix:/.../native"
  const std::filesystem::path& folder() const { return folder_; }
  std::string log() const;

  // Runs paplay into a sink until the file has played; false when it fails.
  bool play(const std::filesystem::path& file, const std::string& sink) const;
  // Runs pactl with the arguments; its exit status is 0 on success.
  int pactl(const std::vector<std::string>& args) const;
  // A tone file made by sox: `seconds` of a sine at `hz` with peak `amplitude`.
  std::filesystem::path tone(double seconds, int hz, double amplitude, int rate = 48000, int channels = 2) const;

  // Kills the daemon at once (a vanished sound server).
  void kill_daemon();

 private:
  std::filesystem::path folder_;
  std::string server_;
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string old_server_;
  bool had_old_server_ = false;
};

// Runs a program with arguments and extra environment; returns its exit status (-1 on failure).
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace brevo::testing_support
