/*
 * Starts one local hub before the tests run and publishes its address and pins through environment
 * variables. The files are staged and the hub is running before the variables are set. At the end
 * the hub stops before its folder is removed.
 */
#include "tests/model/hub_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace brevo::model::testing {

namespace {

class HubEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<testing_support::TempDir>();
    // Staging reads only the repository name from each address, so this origin is never contacted.
    std::string pins = stage_standins(Catalogue::shipped(HubConfig{"http://unused", "SixStons"}), *dir_ / "hub");
    write_file(*dir_ / "pins.json", pins);
    hub_ = std::make_unique<LocalHub>(*dir_ / "hub");
    ASSERT_TRUE(hub_->started());
    ::setenv("BREVO_MODEL_HUB_ORIGIN", hub_->origin().c_str(), 1);
    ::setenv("BREVO_MODEL_CATALOGUE_PINS", (*dir_ / "pins.json").c_str(), 1);
  }
  void TearDown() override {
    hub_.reset();
    dir_.reset();
  }
  LocalHub& hub() { return *hub_; }

 private:
  std::unique_ptr<testing_support::TempDir> dir_;
  std::unique_ptr<LocalHub> hub_;
};

// GoogleTest owns and deletes the object; this pointer only lets shared_hub reach it.
HubEnvironment* const environment =
    static_cast<HubEnvironment*>(::testing::AddGlobalTestEnvironment(new HubEnvironment));

}  // namespace

LocalHub& shared_hub() { return environment->hub(); }

}  // namespace brevo::model::testing
