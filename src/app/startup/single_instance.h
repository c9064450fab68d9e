#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace brevo {

// Keeps one running instance per data folder: the first holds a lock on a file inside the data
// folder and listens on a Unix socket in the runtime folder; a later launch finds the lock taken,
// asks the first to show its window and ends. The lock file names the first's socket, so a later
// launch with another runtime folder (or none) still reaches it and never runs on the same data.
class SingleInstance {
 public:
  enum class Role { Primary, Secondary };

  // `data_folder` holds "instance.lock", `socket_folder` "instance.sock".
  static std::expected<std::unique_ptr<SingleInstance>, std::string> acquire(
      const std::filesystem::path& data_folder, const std::filesystem::path& socket_folder);
  ~SingleInstance();

  Role role() const { return role_; }
  // Secondary: tells the primary that the program was started again.
  bool notify_primary() const;
  // Primary: calls `on_second_instance` (from the listening thread) for each later launch.
  void listen(std::function<void()> on_second_instance);

  // The socket's folder: $XDG_RUNTIME_DIR/com.brevoscribe, or the data folder when there is no
  // runtime folder.
  static std::filesystem::path default_socket_folder(const std::filesystem::path& data_dir);

 private:
  SingleInstance() = default;
  Role role_ = Role::Primary;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::thread listener_;
};

}  // namespace brevo
