#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai_content/byok/byok_error.h"

namespace brevo::byok {

// The service name under which every provider key is kept; the account is the provider's
// credential reference.
inline constexpr std::string_view kCredentialService = "cn.velmorante.byok";

// The keys of the user's providers, kept outside the settings file. Every failure of the
// underlying store is Credentials; a missing entry is not a failure.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::expected<std::optional<std::string>, ByokError> read_api_key(std::string_view account) = 0;
  virtual std::expected<void, ByokError> store_api_key(std::string_view account, std::string_view key) = 0;
  // Deleting an entry that does not exist succeeds.
  virtual std::expected<void, ByokError> delete_api_key(std::string_view account) = 0;
};

// The desktop's Secret Service (libsecret). When no Secret Service answers, every call fails
// with Credentials: a key is never kept anywhere else.
std::shared_ptr<CredentialStore> make_secret_service_store();

}  // namespace brevo::byok
