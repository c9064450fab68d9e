#include "tests/support/fixture_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace brevo::testing_support {
namespace {

// A server that never announces its port, or ends first, leaves the suite without a server
// instead of blocking it; the script is given inline through python's -c.
TEST(FixtureServer, NoPortLineMeansNotStartedRatherThanAWait) {
  for (const char* code : {"import time; time.sleep(600)", "print('listening somewhere')", "raise SystemExit(3)"}) {
    SCOPED_TRACE(code);
    FixtureServer server("-c", {code}, std::chrono::milliseconds(300));
    EXPECT_FALSE(server.started());
  }
}

TEST(FixtureServer, ReadsTheAnnouncedPort) {
  FixtureServer server("-c", {"import time; print('PORT 4711', flush=True); time.sleep(600)"});
  ASSERT_TRUE(server.started());
  EXPECT_EQ(server.origin(), "http://127.0.0.1:4711");
}

}  // namespace
}  // namespace brevo::testing_support
