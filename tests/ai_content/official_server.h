#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "auth/token_service.h"
#include "tests/auth/account_server.h"
#include "tests/db/temp_dir.h"
#include "tests/support/shared_keyring.h"

namespace brevo::ai_content::testing {

using testing_support::AccountServer;

// The account module on a temporary folder against the scripted service, signed in with a
// token that needs no refresh; the token is sealed with a key in the test's own Secret Service.
struct SignedIn {
  SignedIn() {
    // Before anything in the process talks to a session bus; a failure is reported there.
    (void)brevo::testing::shared_keyring_running();
    auto repository = auth::AccessTokenRepository::create(temp.path());
    auth::ApiClientLimits limits = auth::account_client_limits();
    limits.total_timeout = std::chrono::milliseconds(10'000);
    state = std::make_shared<auth::AuthModuleState>(std::move(*repository),
                                                    *auth::ApiClient::account(server.origin(), limits),
                                                    [] { return std::int64_t{1'000'000}; });
  }
  void sign_in() { ASSERT_TRUE(state->repository.save(auth::StoredAccessToken{token, "Bearer", expires})); }
  bool token_stored() { return state->repository.load().value().has_value(); }

  static constexpr std::int64_t expires = 1'000'000 + 30 * 86'400;
  std::string token = testing_support::jwt_with_exp(expires);
  testing_support::TempDir temp;
  AccountServer server;
  std::shared_ptr<auth::AuthModuleState> state;
};

// One server-sent event as the service writes it.
inline std::string sse(const std::string& name, const std::string& data) {
  return "event: " + name + "\ndata: " + data + "\n\n";
}

}  // namespace brevo::ai_content::testing
