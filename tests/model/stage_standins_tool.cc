// Prepares stand-in models for runs of the real program outside the C++ tests (the page's
// end-to-end suite): puts every catalogue file on a hub tree, writes the pin override that
// makes the program accept exactly those files, and with a model root also installs them there
// so that every model is ready at start. Each FILE=SOURCE pair replaces one catalogue file
// ("<repository dir>/<name>") by a real file, e.g. a runnable stand-in model.
//
//   stage_model_standins HUB_ROOT PINS_FILE [MODEL_ROOT|-] [DIR/NAME=SOURCE ...]
#include <cstdio>
#include <string>

#include "tests/model/model_hub.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s HUB_ROOT PINS_FILE [MODEL_ROOT|-] [DIR/NAME=SOURCE ...]\n", argv[0]);
    return 2;
  }
  using namespace brevo::model;
  namespace fs = std::filesystem;
  const fs::path hub_root = fs::absolute(argv[1]);
  const auto shipped = Catalogue::shipped(HubConfig{"http://unused", "SixStons"});
  auto pins = nlohmann::json::parse(testing::stage_standins(shipped, hub_root));

  for (int i = 4; i < argc; ++i) {
    const std::string pair = argv[i];
    const auto equals = pair.find('=');
    const std::string key = pair.substr(0, equals);
    if (equals == std::string::npos || !pins.contains(key)) {
      std::fprintf(stderr, "not a catalogue file: %s\n", pair.c_str());
      return 2;
    }
    const std::string bytes = testing::read_file(pair.substr(equals + 1));
    if (bytes.empty()) {
      std::fprintf(stderr, "cannot read %s\n", pair.c_str());
      return 2;
    }
    for (const auto& repository : shipped.repositories()) {
      for (const auto& file : repository.files) {
        if (repository.dir + "/" + file.name == key)
          testing::write_file(hub_root / testing::remote_of(file) / file.name, bytes);
      }
    }
    pins[key] = {{"size", bytes.size()}, {"sha256", testing::sha256_of(bytes)}};
  }
  testing::write_file(fs::absolute(argv[2]), pins.dump());

  if (argc >= 4 && std::string(argv[3]) != "-") {
    const fs::path model_root = fs::absolute(argv[3]);
    for (const auto& repository : shipped.repositories()) {
      for (const auto& file : repository.files) {
        testing::write_file(model_root / repository.dir / file.name,
                            testing::read_file(hub_root / testing::remote_of(file) / file.name));
      }
    }
  }
  return 0;
}
