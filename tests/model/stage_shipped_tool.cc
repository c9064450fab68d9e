// Prepares a first run against the catalogue as shipped, for runs of the real program outside
// the C++ tests (the page's end-to-end suite): puts the default model's repositories on a hub
// tree at their shipped sizes, from runnable stand-ins grown to size, and writes the pin
// override for the files the catalogue pins; the files it knows no digest of stay unpinned.
//
//   stage_shipped_standins HUB_ROOT PINS_FILE
#include <cstdio>

#include "tests/model/shipped_standins.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s HUB_ROOT PINS_FILE\n", argv[0]);
    return 2;
  }
  using namespace brevo::model;
  namespace fs = std::filesystem;
  const fs::path hub_root = fs::absolute(argv[1]);
  const auto shipped = Catalogue::shipped(HubConfig{"http://unused", "SixStons"});
  auto pins = testing::stage_shipped_standins(
      shipped, hub_root, testing::default_model_sources(BREVO_TASK_STUB_DIR, hub_root / ".sources"));
  if (!pins) {
    std::fprintf(stderr, "cannot stage the stand-in models\n");
    return 1;
  }
  testing::write_file(fs::absolute(argv[2]), *pins);
  return 0;
}
