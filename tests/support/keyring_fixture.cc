/*
 * Brings up a private session bus and a keyring daemon on it, then points this process at that
 * bus. start() works in a fixed order: temporary home, bus daemon, bus address read from a pipe,
 * keyring daemon given that address, and a wait until the secrets name is owned. Only then is the
 * environment variable changed. Each step records what it made in the fixture, and the destructor
 * uses those same fields to undo it, so a start that fails halfway cleans up through the same
 * path.
 */
#include "tests/support/keyring_fixture.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace brevo::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPassword = "brevoscribe-test-password";

// Starts `argv` with the extra environment entries; its stdin and stdout become the given
// descriptors when they are not -1.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, int stdin_fd,
            int stdout_fd) {
  // Inherited entries give way to extra ones of the same name. Names are compared up to and
  // including the '=', so an extra "HOME=/tmp/x" replaces "HOME=/root" but leaves "HOMEPAGE=..."
  // in place.
  std::vector<std::string> env_text(extra_env);
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    bool replaced = false;
    for (const auto& extra : extra_env) {
      if (text.substr(0, text.find('=') + 1) == std::string_view(extra).substr(0, extra.find('=') + 1)) replaced = true;
    }
    if (!replaced) env_text.emplace_back(text);
  }
  // The pointers are taken once the strings are complete, since growing the vector could move
  // them. It all happens before fork(), because the child of a threaded process may call only
  // async-signal-safe functions, and allocating memory is not one.
  std::vector<char*> env_ptrs;
  for (auto& e : env_text) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  std::vector<std::string> args(argv);
  std::vector<char*> arg_ptrs;
  for (auto& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    // dup2() clears close-on-exec on the copy, so the program keeps its stdin and stdout while the
    // original pipe ends close at exec.
    if (stdin_fd >= 0) ::dup2(stdin_fd, STDIN_FILENO);
    if (stdout_fd >= 0) ::dup2(stdout_fd, STDOUT_FILENO);
    ::execve(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
    ::_exit(127);
  }
  return pid;
}

// Resetting the caller's pid makes a second call do nothing, and the check keeps a child that
// never started from turning into kill(-1).
void end_process(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// Reads one line from `fd`, waiting at most until `deadline`.
std::expected<std::string, std::string> read_line(int fd, Clock::time_point deadline) {
  std::string line;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::unexpected("no bus address in time");
    pollfd poll_fd{fd, POLLIN, 0};
    // Timeouts and interruptions both loop back, where the deadline check decides.
    if (::poll(&poll_fd, 1, static_cast<int>(left)) <= 0) continue;
    char c = 0;
    if (::read(fd, &c, 1) != 1) return std::unexpected("bus daemon ended before printing its address");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

// Whether the Secret Service owns its name on the bus, asked over a private connection so
// the process's shared session connection is not made yet.
bool secret_service_ready(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  // A refused connection just means not ready; start() asks again until its deadline.
  if (!connection) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  bool owned = false;
  if (reply) {
    // GLib writes a gboolean, which is an int, so a C++ bool here would be too small for it.
    gboolean has_owner = FALSE;
    g_variant_get(reply, "(b)", &has_owner);
    owned = has_owner;
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(connection);
  return owned;
}

}  // namespace

std::expected<std::unique_ptr<KeyringFixture>, std::string> KeyringFixture::start() {
  // Created first so that every early return below runs the destructor on whatever exists by then.
  std::unique_ptr<KeyringFixture> fixture(new KeyringFixture());
  std::string pattern = (std::filesystem::temp_directory_path() / "brevo-keyring-XXXXXX").string();
  // mkdtemp() replaces the X's in `pattern` itself with the name it chose. home_ is set only on
  // success; while it is empty the destructor removes nothing.
  if (!::mkdtemp(pattern.data())) return std::unexpected("no temporary folder");
  fixture->home_ = pattern;
  std::filesystem::create_directories(fixture->home_ / ".local/share");
  std::filesystem::create_directories(fixture->home_ / "run");
  std::filesystem::permissions(fixture->home_ / "run", std::filesystem::perms::owner_all);

  // One 20-second budget covers both waits, so a slow bus leaves less time for the keyring.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  int address_pipe[2];
  if (::pipe2(address_pipe, O_CLOEXEC) != 0) return std::unexpected("no pipe");
  // The 1 in --print-address is the daemon's stdout, which spawn() has made the pipe's write end.
  // Our own copy is closed straight after, or read_line() could not notice a daemon that died.
  fixture->bus_pid_ =
      spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, -1, address_pipe[1]);
  ::close(address_pipe[1]);
  auto address = read_line(address_pipe[0], deadline);
  ::close(address_pipe[0]);
  if (!address) return std::unexpected(address.error());
  fixture->bus_address_ = *address;

  const std::vector<std::string> env = {
      "HOME=" + fixture->home_.string(),
      "XDG_DATA_HOME=" + (fixture->home_ / ".local/share").string(),
      "XDG_RUNTIME_DIR=" + (fixture->home_ / "run").string(),
      "DBUS_SESSION_BUS_ADDRESS=" + fixture->bus_address_,
  };
  int password_pipe[2];
  // Close-on-exec: a daemon holding the write end itself would wait for the password forever.
  if (::pipe2(password_pipe, O_CLOEXEC) != 0) return std::unexpected("no pipe");
  fixture->keyring_pid_ = spawn({"/usr/bin/gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"},
                                env, password_pipe[0], -1);
  ::close(password_pipe[0]);
  (void)!::write(password_pipe[1], kPassword.data(), kPassword.size());
  ::close(password_pipe[1]);

  while (!secret_service_ready(fixture->bus_address_)) {
    if (Clock::now() > deadline) return std::unexpected("the keyring never took its bus name");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The old value is copied before setenv(), which may invalidate the pointer from getenv(). An
  // unset variable stays nullopt, distinct from one set to an empty string.
  if (const char* earlier = std::getenv("DBUS_SESSION_BUS_ADDRESS")) fixture->previous_bus_address_ = earlier;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", fixture->bus_address_.c_str(), 1);
  fixture->bus_address_exported_ = true;
  return fixture;
}

KeyringFixture::~KeyringFixture() {
  if (bus_address_exported_) {
    if (previous_bus_address_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_bus_address_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  // The keyring daemon ends before the bus it is connected to, and both before their home is
  // deleted.
  end_process(keyring_pid_);
  end_process(bus_pid_);
  std::error_code ec;
  if (!home_.empty()) std::filesystem::remove_all(home_, ec);
}

}  // namespace brevo::testing
