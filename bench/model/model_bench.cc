// Throughput of model files, each figure beside the system tool on the same file in the same run:
//   - SHA-256 verification of a file (warm page cache) against `sha256sum`;
//   - a download over loopback from the scripted hub against `curl -o`.
// Usage: model_bench [size in MiB, default 256] [work folder, default /tmp]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/file_download.h"
#include "model/sha256.h"
#include "model/verification.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class F>
double seconds_of(F&& work) {
  auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int run_shell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  std::string pattern = std::string(argc > 2 ? argv[2] : "/tmp") + "/brevo-model-bench-XXXXXX";
  fs::path dir = ::mkdtemp(pattern.data());
  fs::path served = dir / "hub" / "bench" / "model.bin";
  fs::create_directories(served.parent_path());

  std::string chunk(1 << 20, '\0');
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
  brevo::model::Sha256 expected_digest;
  {
    std::FILE* f = std::fopen(served.c_str(), "wb");
    for (std::size_t i = 0; i < mib; ++i) {
      chunk[0] = static_cast<char>(i);
      std::fwrite(chunk.data(), 1, chunk.size(), f);
      expected_digest.update(chunk);
    }
    std::fclose(f);
  }
  std::string digest = expected_digest.hex_digest();
  double megabytes = static_cast<double>(mib) * 1.048576;
  const int rounds = 3;

  auto fingerprint = brevo::model::file_fingerprint(served);
  std::vector<double> ours, tool;
  for (int i = 0; i < rounds; ++i) {
    ours.push_back(seconds_of([&] {
      auto ok = brevo::model::verify_file_digest(served, digest, **fingerprint);
      if (!ok || !*ok) std::fprintf(stderr, "verification failed\n");
    }));
    tool.push_back(seconds_of([&] { run_shell("sha256sum " + served.string() + " > /dev/null"); }));
  }
  double verify_ours = megabytes / median(ours);
  double verify_tool = megabytes / median(tool);
  std::printf("sha256 verify   %8.1f MB/s   sha256sum %8.1f MB/s   ratio %.2f\n", verify_ours, verify_tool,
              verify_ours / verify_tool);

  // The hub on loopback.
  int out[2];
  if (::pipe(out) != 0) return 1;
  pid_t hub = ::fork();
  if (hub == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execl("/usr/bin/python3", "python3", BREVO_MODEL_HUB_SCRIPT, (dir / "hub").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  std::string url =
      "http://127.0.0.1:" + line.substr(5) + "/api/v1/models/iic/bench/repo?Revision=r&FilePath=model.bin";

  brevo::model::DownloadClient client;
  brevo::model::ModelFile file{"model.bin", url, digest, static_cast<std::uint64_t>(mib) << 20};
  fs::path partial = dir / "model.bin.download";
  std::vector<double> fetch_ours, fetch_tool, fetch_tool_synced;
  for (int i = 0; i < rounds; ++i) {
    fs::remove(partial);
    fetch_ours.push_back(seconds_of([&] {
      auto ok = brevo::model::download_model_file(client, file, partial, {}, {});
      if (!ok) std::fprintf(stderr, "download failed: %s\n", ok.error().detail().c_str());
    }));
    fs::remove(dir / "curl.bin");
    fetch_tool.push_back(
        seconds_of([&] { run_shell("curl -s -o " + (dir / "curl.bin").string() + " '" + url + "'"); }));
    fs::remove(dir / "curl.bin");
    // The same transfer made durable, as ours is: curl, then fsync of its file.
    fetch_tool_synced.push_back(seconds_of([&] {
      run_shell("curl -s -o " + (dir / "curl.bin").string() + " '" + url + "' && sync " + (dir / "curl.bin").string());
    }));
  }
  double fetch_ours_rate = megabytes / median(fetch_ours);
  double fetch_tool_rate = megabytes / median(fetch_tool);
  double fetch_synced_rate = megabytes / median(fetch_tool_synced);
  std::printf(
      "download        %8.1f MB/s   curl      %8.1f MB/s   ratio %.2f   (ours also hashes and "
      "fsyncs)\n",
      fetch_ours_rate, fetch_tool_rate, fetch_ours_rate / fetch_tool_rate);
  std::printf("download        %8.1f MB/s   curl+sync %8.1f MB/s   ratio %.2f   (both durable on disk)\n",
              fetch_ours_rate, fetch_synced_rate, fetch_ours_rate / fetch_synced_rate);

  ::kill(hub, SIGKILL);
  ::waitpid(hub, nullptr, 0);
  fs::remove_all(dir);
  return 0;
}
