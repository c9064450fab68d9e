#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/keyring_fixture.h"

namespace brevo::testing {

// One private Secret Service for the whole test process, started on first use (before anything
// connects to a session bus) and ended when the process ends.
inline bool shared_keyring_running() {
  static auto keyring = KeyringFixture::start();
  if (!keyring) ADD_FAILURE() << "keyring fixture: " << keyring.error();
  return keyring.has_value();
}

}  // namespace brevo::testing
