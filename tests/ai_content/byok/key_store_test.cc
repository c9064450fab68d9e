#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "ai_content/byok/credential_store.h"
#include "base/id/uuid.h"
#include "tests/support/shared_keyring.h"

namespace brevo::byok {
namespace {

TEST(SecretServiceStore, KeySavedReadReplacedAndDeleted) {
  ASSERT_TRUE(brevo::testing::shared_keyring_running());
  auto store = make_secret_service_store();
  const std::string account = id::uuid_v7();

  EXPECT_EQ(store->read_api_key(account).value(), std::nullopt);  // never written: no key, no error
  EXPECT_TRUE(store->delete_api_key(account));                    // deleting nothing succeeds

  ASSERT_TRUE(store->store_api_key(account, " sk-first "));
  EXPECT_EQ(store->read_api_key(account).value(), std::optional<std::string>(" sk-first "));
  ASSERT_TRUE(store->store_api_key(account, "sk-second"));
  EXPECT_EQ(store->read_api_key(account).value(), std::optional<std::string>("sk-second"));

  const std::string other = id::uuid_v7();
  ASSERT_TRUE(store->store_api_key(other, "sk-other"));
  ASSERT_TRUE(store->delete_api_key(account));
  EXPECT_EQ(store->read_api_key(account).value(), std::nullopt);
  EXPECT_EQ(store->read_api_key(other).value(), std::optional<std::string>("sk-other"));
}

// Keys saved by earlier runs were stored straight through libsecret under this schema; the
// store must find them, and earlier runs must find what it stores.
TEST(SecretServiceStore, KeysKeepTheirEarlierForm) {
  ASSERT_TRUE(brevo::testing::shared_keyring_running());
  static const SecretSchema earlier = {"cn.velmorante.byok",
                                       SECRET_SCHEMA_NONE,
                                       {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  auto store = make_secret_service_store();
  const std::string old_account = id::uuid_v7();
  ASSERT_TRUE(secret_password_store_sync(&earlier, SECRET_COLLECTION_DEFAULT, "label", "sk-earlier", nullptr, nullptr,
                                         "service", "cn.velmorante.byok", "account", old_account.c_str(), nullptr));
  EXPECT_EQ(store->read_api_key(old_account).value(), std::optional<std::string>("sk-earlier"));

  const std::string new_account = id::uuid_v7();
  ASSERT_TRUE(store->store_api_key(new_account, "sk-now"));
  gchar* found = secret_password_lookup_sync(&earlier, nullptr, nullptr, "service", "cn.velmorante.byok", "account",
                                             new_account.c_str(), nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "sk-now");
  secret_password_free(found);
}

}  // namespace
}  // namespace brevo::byok
