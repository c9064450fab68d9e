/*
 * Tests in a child process whether the speech library's back ends start, so a crash or hang there
 * ends the child and not the application. The parent starts the executable with the probe switch
 * and polls it until it ends or the limit passes. The child's side does the loading and answers
 * through its exit code alone, as its standard streams go to /dev/null.
 */
#include "transcribe_core/speech_library/gpu_probe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "transcribe_core/speech_library/device_choice.h"
#include "transcribe_core/speech_library/transcribe_library.h"

extern char** environ;

namespace brevo::transcribe {

namespace {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace

std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return fmt::format("exit code: {}", WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    // Null for a number without a known name; the text then has the number alone.
    const char* abbrev = sigabbrev_np(sig);
    std::string text = abbrev ? fmt::format("signal: {} (SIG{})", sig, abbrev) : fmt::format("signal: {}", sig);
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
    return text;
  }
  return fmt::format("unrecognised wait status: {}", wait_status);
}

GpuProbeOutcome run_gpu_probe(const std::filesystem::path& executable, GpuProbeLimits limits) {
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  GpuProbeOutcome outcome;
  auto finish = [&](bool passed, std::string reason) {
    outcome.passed = passed;
    outcome.reason = std::move(reason);
    outcome.duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    return outcome;
  };

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  std::string program = executable.string();
  std::string probe_switch(kProbeSwitch);
  char* argv[] = {program.data(), probe_switch.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so that value is reported and not errno.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return finish(false, "spawn:" + os_error(spawned));

  const auto deadline = started + limits.limit;
  // The child's end is tested before the deadline, so one that finished during the last sleep
  // still counts by its exit code. With the default limits a time-out is noticed up to about 50 ms
  // late.
  while (true) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return finish(true, "");
      return finish(false, "exit:" + exit_status_text(status));
    }
    if (done < 0) {
      if (errno == EINTR) continue;
      return finish(false, "wait:" + os_error(errno));
    }
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      int ignored = 0;
      // After the kill this blocking wait collects the child, which would otherwise stay behind as
      // a zombie.
      while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
      }
      return finish(false, "timeout");
    }
    std::this_thread::sleep_for(limits.poll);
  }
}

int run_gpu_probe_child(const std::filesystem::path& app_dir) {
  auto api = load_transcribe_library(app_dir);
  if (!api) return 1;
  // The result is kept before a device is chosen: finding no device does not fail the probe, but a
  // crash while listing devices does.
  const bool initialised = (*api)->init_backends_default() == 0;
  (void)select_gpu_device(**api);
  return initialised ? 0 : 1;
}

}  // namespace brevo::transcribe
