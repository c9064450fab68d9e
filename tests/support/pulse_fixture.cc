/*
 * Runs a PulseAudio daemon from a generated script and points PULSE_SERVER at its socket. The
 * constructor writes the script, spawns the daemon and polls the socket until it accepts, the
 * daemon exits or time runs out; ready_ tells which. play() and pactl() then run client programs
 * against server_, while tone() makes files for them in the same folder that holds the socket,
 * script and log. pid_ is positive only while there is a daemon left to kill and reap.
 */
#include "tests/support/pulse_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace brevo::testing_support {

namespace fs = std::filesystem;

namespace {

// Connecting proves more than the file's existence, because a socket's path appears at bind(),
// before anything listens on it.
bool socket_answers(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and the copy stops one byte short, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const fs::path& output = {}) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  for (const std::string& e : extra_env) env_text.push_back(e);
  // Pointers are collected only after the last string is added, since growth could move the
  // strings.
  std::vector<char*> env_ptrs;
  for (std::string& e : env_text) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs;
  for (std::string& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = output.empty() ? std::string("/dev/null") : output.string();
  // stdout and stderr are opened separately and have their own offsets; O_APPEND is what keeps
  // them from overwriting each other in the same file.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Gives the exit code from 0 to 255, or -1 when a signal ended the child or there is no such child
// to wait for.
int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Blocks until the program ends, with no time limit. A program that could not be started also
// answers -1.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = spawn(argv, env);
  return pid < 0 ? -1 : wait_status(pid);
}

PulseFixture::PulseFixture() {
  char pattern[] = "/tmp/brevo-pulse-XXXXXX";
  folder_ = ::mkdtemp(pattern);
  const fs::path socket = folder_ / "native";
  server_ = "unix:" + socket.string();
  {
    // The enclosing block closes the file, so the script is complete before the daemon reads it.
    // Order matters inside it as well: mic_sink has to exist before its monitor is remapped, and
    // both defaults name devices loaded earlier.
    std::ofstream script(folder_ / "daemon.pa");
    script << "load-module module-native-protocol-unix socket=" << socket.string() << " auth-anonymous=1\n"
           << "load-module module-null-sink sink_name=speakers rate=48000 channels=2\n"
           << "load-module module-null-sink sink_name=mic_sink rate=44100 channels=1\n"
           << "load-module module-remap-source master=mic_sink.monitor source_name=mic "
              "source_properties=\"device.description='Test Microphone'\"\n"
           << "set-default-sink speakers\n"
           << "set-default-source mic\n";
  }
  const std::string home = folder_.string();
  // -n skips the standard startup script so that only ours is loaded. Without daemonizing, the
  // spawned pid stays the daemon's own, which kill_daemon() relies on, and the idle time of -1
  // keeps it running with no client connected.
  pid_ = spawn({"pulseaudio", "-n", "-F", (folder_ / "daemon.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
                "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr"},
               {"HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                "PULSE_STATE_PATH=" + home + "/state", "DBUS_SESSION_BUS_ADDRESS=disabled:"},
               folder_ / "daemon.log");
  if (pid_ < 0) return;
  // Ready once the socket accepts a connection; the deadline only bounds a broken daemon.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Running out of time falls through with ready_ still false, so a test has to check ready()
  // before using the daemon.
  while (std::chrono::steady_clock::now() < deadline) {
    if (socket_answers(socket)) {
      ready_ = true;
      break;
    }
    int status = 0;
    // A daemon that has already exited is reaped here. Clearing pid_ keeps kill_daemon() from
    // signalling a number the system may have given to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (const char* old = std::getenv("PULSE_SERVER")) {
    had_old_server_ = true;
    old_server_ = old;
  }
  ::setenv("PULSE_SERVER", server_.c_str(), 1);
}

PulseFixture::~PulseFixture() {
  // The daemon has to be gone before its folder is removed, since its log and socket are in there.
  kill_daemon();
  if (had_old_server_) {
    ::setenv("PULSE_SERVER", old_server_.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

// Can be called repeatedly, and the destructor calls it again. ready_ and PULSE_SERVER stay as
// they were, so later clients still try the dead socket.
void PulseFixture::kill_daemon() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait_status(pid_);
  pid_ = -1;
}

// Reads the file afresh on each call, so it shows what the daemon has written so far; with no log
// file the result is empty.
std::string PulseFixture::log() const {
  std::ifstream in(folder_ / "daemon.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool PulseFixture::play(const fs::path& file, const std::string& sink) const {
  return run_program({"paplay", "--device=" + sink, file.string()}, {"PULSE_SERVER=" + server_}) == 0;
}

int PulseFixture::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, {"PULSE_SERVER=" + server_});
}

fs::path PulseFixture::tone(double seconds, int hz, double amplitude, int rate, int channels) const {
  // Shared by all fixtures in the process, so names go on as tone1.wav, tone2.wav and earlier
  // files are not overwritten.
  static int counter = 0;
  fs::path file = folder_ / ("tone" + std::to_string(++counter) + ".wav");
  // synth makes a full-scale sine and vol multiplies it, so an amplitude of 0.5 peaks at half of
  // the 16-bit range.
  run_program({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", file.string(),
               "synth", std::to_string(seconds), "sine", std::to_string(hz), "vol", std::to_string(amplitude)});
  return file;
}

}  // namespace brevo::testing_support
