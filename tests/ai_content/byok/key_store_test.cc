#include <gtest/gtest.h>

#include "ai_content/byok/credential_store.h"
#include "base/id/uuid.h"
#include "tests/ai_content/byok/shared_keyring.h"

namespace brevo::byok {
namespace {

TEST(SecretServiceStore, KeySavedReadReplacedAndDeleted) {
  ASSERT_TRUE(testing::shared_keyring_running());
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

}  // namespace
}  // namespace brevo::byok
