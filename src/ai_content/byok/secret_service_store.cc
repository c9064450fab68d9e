#include <libsecret/secret.h>

#include <memory>

#include "ai_content/byok/credential_store.h"

namespace brevo::byok {

namespace {

using enum ByokError::Kind;

const SecretSchema* key_schema() {
  static const SecretSchema schema = {"cn.velmorante.byok",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct PasswordDeleter {
  void operator()(gchar* password) const { secret_password_free(password); }
};

class SecretServiceStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, ByokError> read_api_key(std::string_view account) override {
    std::string owned(account);
    GError* raw_error = nullptr;
    std::unique_ptr<gchar, PasswordDeleter> password(secret_password_lookup_sync(
        key_schema(), nullptr, &raw_error, "service", kCredentialService.data(), "account", owned.c_str(), nullptr));
    std::unique_ptr<GError, ErrorDeleter> error(raw_error);
    // The platform's message is dropped: it may name the account, never the key, but the error
    // record carries no cause at all.
    if (error) return std::unexpected(Credentials);
    if (!password) return std::nullopt;
    return std::string(password.get());
  }

  std::expected<void, ByokError> store_api_key(std::string_view account, std::string_view key) override {
    std::string owned_account(account);
    std::string owned_key(key);
    std::string label = std::string(kCredentialService) + " " + owned_account;
    GError* raw_error = nullptr;
    gboolean stored = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 owned_key.c_str(), nullptr, &raw_error, "service",
                                                 kCredentialService.data(), "account", owned_account.c_str(), nullptr);
    std::unique_ptr<GError, ErrorDeleter> error(raw_error);
    if (error || !stored) return std::unexpected(Credentials);
    return {};
  }

  std::expected<void, ByokError> delete_api_key(std::string_view account) override {
    std::string owned(account);
    GError* raw_error = nullptr;
    secret_password_clear_sync(key_schema(), nullptr, &raw_error, "service", kCredentialService.data(), "account",
                               owned.c_str(), nullptr);
    std::unique_ptr<GError, ErrorDeleter> error(raw_error);
    if (error) return std::unexpected(Credentials);
    return {};
  }
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store() { return std::make_shared<SecretServiceStore>(); }

}  // namespace brevo::byok
