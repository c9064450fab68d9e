/*
 * Wraps libsecret's blocking password calls so that each outcome comes back as a std::expected.
 * The lookup, store and clear functions all take the same path: build an ItemSchema from the item,
 * pass it with the two attributes, take ownership of the GError, and turn a failure into text. No
 * state outlives a call.
 */
#include "base/secret/secret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace brevo::secret {

namespace {

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
// Wipes the password before freeing it.
struct PasswordDeleter {
  void operator()(gchar* password) const { secret_password_free(password); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

// The schema of one service: its name is the service name, its attributes "service" and
// "account". The name is matched too (SECRET_SCHEMA_NONE), as items stored earlier expect.
class ItemSchema {
 public:
  // The views need not end in a null byte, so owned copies are made for the C interface.
  // schema_.name points into name_, so the object must stay where it was built: in a copied or
  // moved one the pointer would still refer to the source's buffer.
  explicit ItemSchema(SecretItem item) : name_(item.service), service_(item.service), account_(item.account) {
    schema_.name = name_.c_str();
    schema_.flags = SECRET_SCHEMA_NONE;
    schema_.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema_.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    // The entry with a null name ends the attribute list.
    schema_.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
  }
  const SecretSchema* schema() const { return &schema_; }
  const char* service() const { return service_.c_str(); }
  const char* account() const { return account_.c_str(); }

 private:
  std::string name_;
  std::string service_;
  std::string account_;
  SecretSchema schema_{};
};

// A call can fail without setting an error; the text then stops after "failed".
std::string failure(std::string_view action, const ErrorPtr& error) {
  std::string text = "Secret Service " + std::string(action) + " failed";
  if (error && error->message) text += std::string(": ") + error->message;
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> lookup_password(SecretItem item) {
  ItemSchema schema(item);
  GError* raw_error = nullptr;
  // The attribute names and values are variadic, so the closing nullptr is required to end them.
  std::unique_ptr<gchar, PasswordDeleter> password(secret_password_lookup_sync(
      schema.schema(), nullptr, &raw_error, "service", schema.service(), "account", schema.account(), nullptr));
  ErrorPtr error(raw_error);
  // A null password means either a failure or no such item, and only the error tells them apart,
  // so it is tested first.
  if (error) return std::unexpected(failure("lookup", error));
  if (!password) return std::optional<std::string>{};
  return std::optional<std::string>(password.get());
}

std::expected<void, std::string> store_password(SecretItem item, std::string_view label, std::string_view password) {
  ItemSchema schema(item);
  std::string owned_label(label);
  std::string owned_password(password);
  GError* raw_error = nullptr;
  gboolean stored = secret_password_store_sync(schema.schema(), SECRET_COLLECTION_DEFAULT, owned_label.c_str(),
                                               owned_password.c_str(), nullptr, &raw_error, "service", schema.service(),
                                               "account", schema.account(), nullptr);
  // The copy made for the C call is wiped like libsecret's own.
  secret_password_wipe(owned_password.data());
  // Taken up after the wipe, so the failure return below also leaves a wiped copy behind.
  ErrorPtr error(raw_error);
  if (error || !stored) return std::unexpected(failure("store", error));
  return {};
}

std::expected<void, std::string> clear_password(SecretItem item) {
  ItemSchema schema(item);
  GError* raw_error = nullptr;
  // The boolean result is ignored on purpose: false without an error means that nothing matched,
  // which counts as success.
  secret_password_clear_sync(schema.schema(), nullptr, &raw_error, "service", schema.service(), "account",
                             schema.account(), nullptr);
  ErrorPtr error(raw_error);
  if (error) return std::unexpected(failure("clear", error));
  return {};
}

}  // namespace brevo::secret
