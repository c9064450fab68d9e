// Throughput of model files, each figure beside the system tool on the same file in the same run
// (the two alternate over five rounds; min / median / max of each figure and of the per-round ratio):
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

#include "bench/support/paired_timing.h"
#include "model/file_download.h"
#include "model/sha256.h"
#include "model/verification.h"

namespace {

namespace fs = std::filesystem;

using brevo::bench::spread_text;

template <class F>
double seconds_of(F&& work) {
  // Forwarding keeps the callable's value category, so a temporary lambda is passed on without a
  // copy.
  return brevo::bench::wall_seconds(std::forward<F>(work));
}

// MB/s for each round's time.
std::vector<double> rates(double megabytes, const std::vector<double>& seconds) {
  // Keeps the order of the rounds. With 268.4 MB, a round of 0.5 s gives 536.9 MB/s; a time of
  // zero gives 0 instead of a division by zero.
  std::vector<double> out;
  for (double s : seconds) out.push_back(s > 0 ? megabytes / s : 0.0);
  return out;
}

// Blocks until the shell exits, so a timing around it includes starting the shell and the tool as
// well as the tool's work.
int run_shell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  std::string pattern = std::string(argc > 2 ? argv[2] : "/tmp") + "/brevo-model-bench-XXXXXX";
  // mkdtemp overwrites the trailing X's in place, which is why the pattern is a mutable string.
  fs::path dir = ::mkdtemp(pattern.data());
  fs::path served = dir / "hub" / "bench" / "model.bin";
  fs::create_directories(served.parent_path());

  std::string chunk(1 << 20, '\0');
  // The bytes depend on the index alone, so the same size argument always produces the same file.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
  brevo::model::Sha256 expected_digest;
  {
    std::FILE* f = std::fopen(served.c_str(), "wb");
    for (std::size_t i = 0; i < mib; ++i) {
      // Changes one byte per chunk so that neighbouring chunks differ; the value wraps after 256
      // chunks.
      chunk[0] = static_cast<char>(i);
      std::fwrite(chunk.data(), 1, chunk.size(), f);
      // Hashing while writing gives the expected digest without reading the file back.
      expected_digest.update(chunk);
    }
    std::fclose(f);
  }
  std::string digest = expected_digest.hex_digest();
  // Converts MiB to units of 10^6 bytes: 256 MiB becomes 268.4 MB.
  double megabytes = static_cast<double>(mib) * 1.048576;
  const int rounds = brevo::bench::kMinRounds;

  // Taken after the file is closed; nothing writes to it afterwards, so one fingerprint serves
  // every round.
  auto fingerprint = brevo::model::file_fingerprint(served);
  const auto verify = brevo::bench::alternate(
      rounds, {[&] {
                 return seconds_of([&] {
                   auto ok = brevo::model::verify_file_digest(served, digest, **fingerprint);
                   if (!ok || !*ok) std::fprintf(stderr, "verification failed\n");
                 });
               },
               [&] { return seconds_of([&] { run_shell("sha256sum " + served.string() + " > /dev/null"); }); }});
  // The ratio is the tool's time over ours, so above 1 means ours is faster: 0.6 s against 0.5 s
  // gives 1.2.
  std::printf("sha256 verify   %s MB/s   sha256sum %s MB/s   ratio %s  (%zu rounds, min / median / max)\n",
              spread_text(rates(megabytes, verify[0]), 1).c_str(), spread_text(rates(megabytes, verify[1]), 1).c_str(),
              spread_text(brevo::bench::ratios(verify[1], verify[0])).c_str(), verify[0].size());

  // The hub on loopback.
  int out[2];
  if (::pipe(out) != 0) return 1;
  // The child's standard output becomes the pipe, through which it reports its port. execl returns
  // only on failure, and _exit then leaves without flushing stdio buffers copied from the parent.
  pid_t hub = ::fork();
  if (hub == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execl("/usr/bin/python3", "python3", BREVO_MODEL_HUB_SCRIPT, (dir / "hub").c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // Reading byte by byte waits for the hub's first line and stops at its newline. The parent has
  // closed its own write end, so a hub that exits early ends the loop instead of blocking it.
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  // Drops the five characters before the port number.
  std::string url =
      "http://127.0.0.1:" + line.substr(5) + "/api/v1/models/iic/bench/repo?Revision=r&FilePath=model.bin";

  // One client serves all rounds and is built outside the timing, whereas curl starts as a new
  // process each time.
  brevo::model::DownloadClient client;
  brevo::model::ModelFile file{"model.bin", url, digest, static_cast<std::uint64_t>(mib) << 20};
  fs::path partial = dir / "model.bin.download";
  const auto fetch = brevo::bench::alternate(
      rounds, {[&] {
                 // Removed before the clock starts, so each round fetches the whole file and the
                 // deletion is not counted.
                 fs::remove(partial);
                 return seconds_of([&] {
                   auto ok = brevo::model::download_model_file(client, file, partial, {}, {});
                   if (!ok) std::fprintf(stderr, "download failed: %s\n", ok.error().detail().c_str());
                 });
               },
               [&] {
                 fs::remove(dir / "curl.bin");
                 return seconds_of([&] { run_shell("curl -s -o " + (dir / "curl.bin").string() + " '" + url + "'"); });
               },
               // The same transfer made durable, as ours is: curl, then fsync of its file.
               [&] {
                 // Both curl variants write to the same path, so each clears it first. The && lets
                 // sync run only when curl succeeded.
                 fs::remove(dir / "curl.bin");
                 return seconds_of([&] {
                   run_shell("curl -s -o " + (dir / "curl.bin").string() + " '" + url + "' && sync " +
                             (dir / "curl.bin").string());
                 });
               }});
  std::printf("download        %s MB/s   curl      %s MB/s   ratio %s   (ours also hashes and fsyncs)\n",
              spread_text(rates(megabytes, fetch[0]), 1).c_str(), spread_text(rates(megabytes, fetch[1]), 1).c_str(),
              spread_text(brevo::bench::ratios(fetch[1], fetch[0])).c_str());
  // Our rounds are the same ones as in the line above, now set against the third entry, curl with
  // sync.
  std::printf("download        %s MB/s   curl+sync %s MB/s   ratio %s   (both durable on disk)\n",
              spread_text(rates(megabytes, fetch[0]), 1).c_str(), spread_text(rates(megabytes, fetch[2]), 1).c_str(),
              spread_text(brevo::bench::ratios(fetch[2], fetch[0])).c_str());

  ::kill(hub, SIGKILL);
  ::waitpid(hub, nullptr, 0);
  // Comes after waitpid, so the hub no longer runs on the folder being deleted.
  fs::remove_all(dir);
  return 0;
}
