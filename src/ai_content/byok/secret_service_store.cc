#include <memory>

#include "ai_content/byok/credential_store.h"
#include "base/secret/secret_store.h"

namespace brevo::byok {

namespace {

using enum ByokError::Kind;

// Items under the schema and service "cn.velmorante.byok", labelled "<service> <account>", as
// earlier runs stored them.
secret::SecretItem key_item(std::string_view account) { return {kCredentialService, account}; }

class SecretServiceStore final : public CredentialStore {
 public:
  // The platform's reason is dropped: the error record carries no cause at all.
  std::expected<std::optional<std::string>, ByokError> read_api_key(std::string_view account) override {
    auto key = secret::lookup_password(key_item(account));
    if (!key) return std::unexpected(Credentials);
    return std::move(*key);
  }

  std::expected<void, ByokError> store_api_key(std::string_view account, std::string_view key) override {
    std::string label = std::string(kCredentialService) + " " + std::string(account);
    if (!secret::store_password(key_item(account), label, key)) return std::unexpected(Credentials);
    return {};
  }

  std::expected<void, ByokError> delete_api_key(std::string_view account) override {
    if (!secret::clear_password(key_item(account))) return std::unexpected(Credentials);
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace brevo::byok
