/*
 * Elects one primary per data folder with an flock on a lock file, and lets later launches reach
 * it over a Unix socket. acquire() settles the role: the primary binds the socket and writes its
 * path into the lock file, a secondary reads that path back. After that the secondary calls
 * notify_primary(), while the primary calls listen(), whose thread runs the callback. The lock is
 * held until the destructor closes its descriptor.
 */
#include "app/startup/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/log_channels.h"
#include "base/core/app_paths.h"
#include "base/log/log.h"
#include "base/log/thread_signal_stack.h"

namespace brevo {

namespace fs = std::filesystem;

namespace {

sockaddr_un socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte is left alone, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

}  // namespace

fs::path SingleInstance::default_socket_folder(const fs::path& data_dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Just an absolute path is accepted; an unset, empty or relative value falls back to the data
  // folder.
  if (runtime != nullptr && *runtime == '/') return fs::path(runtime) / kAppIdentifier;
  return data_dir;
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(const fs::path& data_folder,
                                                                                    const fs::path& socket_folder) {
  std::error_code ec;
  for (const fs::path& folder : {data_folder, socket_folder}) {
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected("cannot create " + folder.string() + ": " + ec.message());
  }
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  instance->socket_path_ = socket_folder / "instance.sock";
  // One byte is kept for the terminator: where sun_path has 108 bytes, as on Linux, a path of 107
  // passes and one of 108 is refused.
  if (instance->socket_path_.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    return std::unexpected("instance socket path too long: " + instance->socket_path_.string());
  }
  const fs::path lock_path = data_folder / "instance.lock";
  // Close-on-exec matters for the lock: a child program inheriting this descriptor would keep the
  // lock after the primary has ended.
  instance->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (instance->lock_fd_ < 0) return std::unexpected("cannot open instance lock: " + std::string(std::strerror(errno)));
  if (::flock(instance->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected("cannot lock instance lock: " + std::string(std::strerror(errno)));
    instance->role_ = Role::Secondary;
    // The first names its socket in the lock file; until it has, try the socket of our own folder.
    char named[sizeof(sockaddr_un{}.sun_path)] = {};
    ssize_t got = ::pread(instance->lock_fd_, named, sizeof named - 1, 0);
    // The final newline shows the path was written whole. "/a\n" gives got = 3 and the path "/a";
    // an empty or cut-off line leaves the path from our own folder.
    if (got > 1 && named[0] == '/' && named[got - 1] == '\n')
      instance->socket_path_ = std::string(named, static_cast<std::size_t>(got - 1));
    return instance;
  }
  // The lock is ours: any socket left behind belongs to a dead instance.
  ::unlink(instance->socket_path_.c_str());
  instance->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = socket_address(instance->socket_path_);
  if (instance->listen_fd_ < 0 ||
      ::bind(instance->listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(instance->listen_fd_, 8) != 0) {
    return std::unexpected("cannot listen on instance socket: " + std::string(std::strerror(errno)));
  }
  ::chmod(instance->socket_path_.c_str(), 0600);
  // Written after listen() has succeeded, so this path is not announced before its socket can take
  // connections.
  const std::string named = instance->socket_path_.native() + "\n";
  // Emptied first, so a shorter path leaves no tail of a longer one behind it.
  if (::ftruncate(instance->lock_fd_, 0) != 0 ||
      ::pwrite(instance->lock_fd_, named.data(), named.size(), 0) != static_cast<ssize_t>(named.size())) {
    return std::unexpected("cannot write instance lock: " + std::string(std::strerror(errno)));
  }
  return instance;
}

bool SingleInstance::notify_primary() const {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address = socket_address(socket_path_);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::write(fd, "show\n", 5) == 5;
  ::close(fd);
  return ok;
}

void SingleInstance::listen(std::function<void()> on_second_instance) {
  // A secondary has no socket to listen on, and a second call must not replace a running thread.
  if (role_ != Role::Primary || listener_.joinable()) return;
  if (::pipe2(wake_fd_, O_CLOEXEC) != 0) return;
  listener_ = std::thread([this, callback = std::move(on_second_instance)] {
    log::ThreadSignalStack signal_stack;
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    while (::poll(fds, 2, -1) >= 0) {
      // The destructor writes to this pipe to end a poll that has no timeout.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The content is not examined: the connection itself is the request.
      char buffer[16];
      (void)::read(client, buffer, sizeof buffer);
      ::close(client);
      log::info(app_log::kApp, "[app][startup] second_instance_notified");
      callback();
    }
  });
}

// The thread is joined before the descriptors it polls are closed. The socket file goes before the
// lock is released, since afterwards a new primary could already have bound the same path.
SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    (void)::write(wake_fd_[1], "x", 1);
    listener_.join();
  }
  for (int fd : {wake_fd_[0], wake_fd_[1], listen_fd_}) {
    if (fd >= 0) ::close(fd);
  }
  // A secondary's socket_path_ may name the primary's live socket, so it must not be removed here.
  if (role_ == Role::Primary && listen_fd_ >= 0) ::unlink(socket_path_.c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace brevo
