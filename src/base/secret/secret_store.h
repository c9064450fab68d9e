#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brevo::secret {

// One password in the desktop's Secret Service (libsecret), found by its service name and
// account: the item carries the attributes "service" and "account" under a schema named after
// the service. The calls block until the service answers. When no service answers they fail:
// nothing is ever kept anywhere else. An error text names the Secret Service and the platform's
// reason, never the password.
struct SecretItem {
  std::string_view service;
  std::string_view account;
};

// None when no such item exists.
std::expected<std::optional<std::string>, std::string> lookup_password(SecretItem item);
// Creates the item in the default collection or replaces its password.
std::expected<void, std::string> store_password(SecretItem item, std::string_view label, std::string_view password);
// Removing an item that does not exist succeeds.
std::expected<void, std::string> clear_password(SecretItem item);

}  // namespace brevo::secret
