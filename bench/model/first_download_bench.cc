// The first-run download of the default model, end to end (requests, verification of every file,
// the content check of the file the catalogue knows no digest of, install into a fresh model
// folder), from the scripted hub over loopback, beside `curl` plus `sync` of the same files in
// the same run. The hub holds the shipped catalogue's layout at its shipped sizes (runnable
// stand-ins grown to size). The two alternate, and swap turns, every round.
// Usage: first_download_bench [rounds, default 5] [work folder, default /tmp]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/download_run.h"
#include "model/model_service.h"
#include "tests/model/shipped_standins.h"
#include "tests/support/fake_app_handle.h"
#include "transcribe_core/onnx/onnx_runtime.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace brevo;

template <class F>
double seconds_of(F&& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void print_rates(const char* label, std::vector<double> seconds, double megabytes) {
  std::sort(seconds.begin(), seconds.end());
  // The fastest round is the largest rate.
  std::printf("%-34s min %7.1f  median %7.1f  max %7.1f MB/s\n", label, megabytes / seconds.back(),
              megabytes / seconds[seconds.size() / 2], megabytes / seconds.front());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = std::max(5, argc > 1 ? std::atoi(argv[1]) : 5);
  std::string pattern = std::string(argc > 2 ? argv[2] : "/tmp") + "/brevo-first-download-XXXXXX";
  const fs::path dir = ::mkdtemp(pattern.data());

  const auto shipped = model::Catalogue::shipped(model::HubConfig{"http://unused", "SixStons"});
  auto pins = model::testing::stage_shipped_standins(
      shipped, dir / "hub", model::testing::default_model_sources(BREVO_TASK_STUB_DIR, dir / "sources"));
  if (!pins) {
    std::fprintf(stderr, "cannot stage the stand-in models\n");
    return 1;
  }
  model::testing::write_file(dir / "pins.json", *pins);
  model::testing::LocalHub hub(dir / "hub");
  if (!hub.started()) return 1;
  ::setenv("BREVO_MODEL_HUB_ORIGIN", hub.origin().c_str(), 1);
  ::setenv("BREVO_MODEL_CATALOGUE_PINS", (dir / "pins.json").c_str(), 1);
  if (!onnx::init_onnx_runtime(BREVO_ORT_LIB_DIR)) return 1;

  const auto& descriptor = **model::find_asr_model("sensevoice-small");
  std::vector<const model::ModelFile*> files;
  std::uint64_t bytes = 0;
  for (const auto& name : model::required_repositories(descriptor)) {
    for (const auto& file : (*model::find_model_repository(name))->files) {
      files.push_back(&file);
      bytes += file.size;
    }
  }
  const double megabytes = static_cast<double>(bytes) / 1e6;

  auto ours = [&](int round) {
    const fs::path data = dir / ("data" + std::to_string(round));
    settings::SettingsDefaults defaults;
    defaults.recommend_default_model = [](bool) { return std::string("sensevoice-small"); };
    auto settings = std::shared_ptr<settings::SettingsManager>(*settings::SettingsManager::open(data, false, defaults));
    model::ModelService service(settings, std::nullopt, model::DownloadClientConfig{});
    testing_support::FakeAppHandle app;
    double seconds = seconds_of([&] {
      if (auto done = model::download_model_run(service, app, "sensevoice-small", false); !done)
        std::fprintf(stderr, "download failed: %s\n", done.error().debug().c_str());
    });
    fs::remove_all(data);
    return seconds;
  };
  auto tool = [&](int round) {
    const fs::path out = dir / ("curl" + std::to_string(round));
    fs::create_directories(out);
    std::string command = "curl -s";
    std::string sync = " && sync";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const fs::path target = out / (std::to_string(i) + "-" + files[i]->name);
      command += " -o '" + target.string() + "' '" + files[i]->url + "'";
      sync += " '" + target.string() + "'";
    }
    double seconds = seconds_of([&] { (void)std::system((command + sync).c_str()); });
    fs::remove_all(out);
    return seconds;
  };

  std::vector<double> ours_seconds, tool_seconds;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours_seconds.push_back(ours(round));
      tool_seconds.push_back(tool(round));
    } else {
      tool_seconds.push_back(tool(round));
      ours_seconds.push_back(ours(round));
    }
  }
  std::printf("default model first download: %zu files, %.1f MB, %d rounds\n", files.size(), megabytes, rounds);
  print_rates("download_model (fetch+verify+install)", ours_seconds, megabytes);
  print_rates("curl + sync of the same files", tool_seconds, megabytes);
  fs::remove_all(dir);
  return 0;
}
