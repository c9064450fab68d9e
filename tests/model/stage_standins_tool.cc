// Prepares stand-in models for runs of the real program outside the C++ tests (the page's
// end-to-end suite): puts every catalogue file on a hub tree, writes the pin override that
// makes the program accept exactly those files, and with a model root also installs them there
// so that every model is ready at start.
//
//   stage_model_standins HUB_ROOT PINS_FILE [MODEL_ROOT]
#include <cstdio>

#include "tests/model/model_hub.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s HUB_ROOT PINS_FILE [MODEL_ROOT]\n", argv[0]);
    return 2;
  }
  using namespace brevo::model;
  const auto shipped = Catalogue::shipped(HubConfig{"http://unused", "SixStons"});
  testing::write_file(argv[2], testing::stage_standins(shipped, argv[1]));
  if (argc == 4) {
    for (const auto& repository : shipped.repositories()) testing::install_repository(argv[3], repository);
  }
  return 0;
}
