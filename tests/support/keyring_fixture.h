#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace brevo::testing {

// A Secret Service of the test's own: a private D-Bus session bus and a gnome-keyring-daemon
// on it, unlocked with a test password, in a temporary home. While it lives, this process's
// DBUS_SESSION_BUS_ADDRESS names its bus (set it up before anything in the process talks to a
// session bus: the bus connection is kept for the process's lifetime). Both daemons end with it,
// and the variable gets its earlier value back.
class KeyringFixture {
 public:
  static std::expected<std::unique_ptr<KeyringFixture>, std::string> start();
  ~KeyringFixture();
  KeyringFixture(const KeyringFixture&) = delete;
  KeyringFixture& operator=(const KeyringFixture&) = delete;

  const std::string& bus_address() const { return bus_address_; }
  const std::filesystem::path& home() const { return home_; }

 private:
  KeyringFixture() = default;

  std::filesystem::path home_;
  std::string bus_address_;
  bool bus_address_exported_ = false;
  std::optional<std::string> previous_bus_address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

}  // namespace brevo::testing
