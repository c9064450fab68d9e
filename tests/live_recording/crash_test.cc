#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/support/pulse_fixture.h"

extern char** environ;

namespace brevo::live_recording {
namespace {

namespace fs = std::filesystem;

std::uint32_t header_data_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 44> h{};
  if (!in.read(reinterpret_cast<char*>(h.data()), h.size())) return 0;
  return h[40] | h[41] << 8 | h[42] << 16 | static_cast<std::uint32_t>(h[43]) << 24;
}

// The samples sox counts in the file, or -1 when sox cannot read it.
long sox_samples(const fs::path& path) {
  const std::string command = "sox --i -s '" + path.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  long samples = -1;
  if (std::fscanf(pipe, "%ld", &samples) != 1) samples = -1;
  return ::pclose(pipe) == 0 ? samples : -1;
}

// Killed without warning, a recording leaves a file sox reads, holding everything up to the last
// periodic flush (3 s): never less than the header counted, never more than one flush short.
TEST(RecordingCrash, KillNineLeavesAPlayableFileWithinOneFlushOfWhatWasRecorded) {
  testing_support::PulseFixture pulse;
  ASSERT_TRUE(pulse.ready()) << pulse.log();
  const fs::path wav = pulse.folder() / "crash.wav";
  std::string child = BREVO_RECORDING_CHILD;
  std::string wav_text = wav.string();
  char* argv[] = {child.data(), wav_text.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv, environ), 0);

  // Wait until two flushes have counted audio in the header (6 s of recording).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (header_data_bytes(wav) < 2 * 48000 * 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::uint32_t counted = header_data_bytes(wav);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_GE(counted, 2u * 48000 * 2);

  const long samples = sox_samples(wav);
  const auto on_disk = static_cast<long>((fs::file_size(wav) - 44) / 2);
  ASSERT_GE(samples, 0) << "sox cannot read the file";
  EXPECT_GE(samples, static_cast<long>(counted / 2));
  EXPECT_LE(on_disk - samples, 48000);
}

}  // namespace
}  // namespace brevo::live_recording
