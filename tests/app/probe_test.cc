/*
 * Checks the hidden start-up mode in which the program only probes the GPU back ends. One test
 * calls the argument check directly with made-up argument lists. The other runs the real
 * executable through the shell, in a temporary folder with or without the speech library beside
 * it, and judges it by exit code and captured output alone.
 */
#include "app/probe/probe_switch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace brevo {
namespace {

namespace fs = std::filesystem;

TEST(GpuProbe, OnlyTheExactFirstArgumentSelectsTheProbe) {
  // The lists carry no closing null pointer, so the check has to trust the count: with one
  // argument, reading argv[1] would run past the end.
  struct Case {
    std::vector<const char*> argv;
    bool probe;
  };
  const std::vector<Case> cases = {
      {{"brevoscribe", "--probe-gpu-backends"}, true},
      {{"brevoscribe", "--probe-gpu-backends", "extra"}, true},
      {{"brevoscribe"}, false},
      {{"brevoscribe", "--Probe-gpu-backends"}, false},
      {{"brevoscribe", "--probe-gpu-backends=1"}, false},
      {{"brevoscribe", " --probe-gpu-backends"}, false},
      {{"brevoscribe", "x", "--probe-gpu-backends"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_gpu_probe_invocation(static_cast<int>(c.argv.size()), c.argv.data()), c.probe) << c.argv.size();
  }
}

// A folder holding the executable and, when asked, the stand-in library.
fs::path app_folder(const std::string& name, bool with_library) {
  // The process id keeps parallel runs apart, and clearing the folder first matters because
  // copy_file fails when the target already exists.
  fs::path dir = fs::temp_directory_path() / ("brevo-probe-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(BREVO_EXECUTABLE, dir / "brevoscribe");
  if (with_library) fs::copy_file(BREVO_STANDIN_LIBRARY, dir / "libtranscribe.so");
  return dir;
}

// Returns the exit code, or -1 when the shell did not end normally. Each run overwrites out.txt,
// so its size speaks for the latest run only.
int run_probe(const fs::path& dir, const char* status, const char* extra = nullptr) {
  std::string command = "TRANSCRIBE_STUB_INIT_STATUS=" + std::string(status) + " '" + (dir / "brevoscribe").string() +
                        "' --probe-gpu-backends" + (extra ? std::string(" ") + extra : "") + " > '" +
                        (dir / "out.txt").string() + "' 2>&1";
  int status_code = std::system(command.c_str());
  return WIFEXITED(status_code) ? WEXITSTATUS(status_code) : -1;
}

TEST(GpuProbe, ExitCodeFollowsTheLibraryAndNothingIsPrinted) {
  fs::path with = app_folder("with", true);
  EXPECT_EQ(run_probe(with, "0"), 0);
  EXPECT_EQ(fs::file_size(with / "out.txt"), 0u);
  EXPECT_EQ(run_probe(with, "0", "ignored-argument"), 0);
  EXPECT_EQ(run_probe(with, "3"), 1);
  fs::path without = app_folder("without", false);
  EXPECT_EQ(run_probe(without, "0"), 1);
  EXPECT_EQ(fs::file_size(without / "out.txt"), 0u);
  fs::remove_all(with);
  fs::remove_all(without);
}

}  // namespace
}  // namespace brevo
