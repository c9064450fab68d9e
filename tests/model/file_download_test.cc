/*
 * Runs single-file downloads against the shared scripted hub and checks the partial file left
 * behind, the requests sent and the error returned. Each case puts its own file on the hub, may
 * queue faulty answers for it, runs the download and then reads the hub's log. Scripts and log
 * entries are kept by file name for the whole program, so a new case needs a name that no other
 * case uses.
 */
#include <gtest/gtest.h>

#include "model/file_download.h"
#include "tests/model/hub_environment.h"

namespace brevo::model {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::sha256_of;
using testing::shared_hub;
using testing::write_file;

// A silent body is given up after one second and retry pauses are counted in 5 ms units, which
// keeps the five-failure cases short.
DownloadClientConfig fast_client() {
  DownloadClientConfig config;
  config.read_timeout = std::chrono::milliseconds(1000);
  config.retry_pause_unit = std::chrono::milliseconds(5);
  return config;
}

// One file on the hub under its own name, and its partial file in a fresh folder.
struct Download {
  std::string name;
  std::string bytes;
  ModelFile file;
  testing_support::TempDir dir;
  // Its initialiser reads dir and name, so both must stay declared above it.
  fs::path partial = dir / (name + ".download");
  std::vector<ModelDownloadProgress> reports;
  DownloadClient client{fast_client()};

  explicit Download(std::string file_name, std::size_t size = 300'000) : name(std::move(file_name)) {
    bytes.resize(size);
    // The pattern repeats every 251 bytes and its start depends on the name's length: "fresh.bin"
    // has 9 characters and begins 9, 140, 20. A resume joined at the wrong offset therefore shows
    // up, unless it is off by a multiple of 251.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + name.size()) % 251);
    // The folder "dl" must match the repository part of the address below, since the hub serves
    // files by that path.
    write_file(shared_hub().root() / "dl" / name, bytes);
    file = ModelFile{name, shared_hub().origin() + "/api/v1/models/iic/dl/repo?Revision=r&FilePath=" + name,
                     sha256_of(bytes), bytes.size()};
  }
  // This file is the whole job here, so its size is also the record's total.
  std::expected<void, ModelError> run() {
    ModelDownloadProgress record;
    record.total_bytes = bytes.size();
    return download_model_file(client, file, partial, record,
                               [this](const ModelDownloadProgress& report) { reports.push_back(report); });
  }
  std::vector<nlohmann::json> requests() { return shared_hub().requests_of(name); }
};

TEST(FileDownload, FreshResumedAndRestartedTransfersEndWithTheWholeFile) {
  Download fresh("fresh.bin");
  ASSERT_TRUE(fresh.run());
  EXPECT_EQ(read_file(fresh.partial), fresh.bytes);
  ASSERT_EQ(fresh.requests().size(), 1u);
  EXPECT_TRUE(fresh.requests()[0]["range"].is_null());
  ASSERT_FALSE(fresh.reports.empty());
  EXPECT_EQ(fresh.reports.front().phase, DownloadPhase::Downloading);
  // Progress stays below 100 even with every byte in; in a whole model run, 100 comes with the
  // completed report.
  for (const auto& report : fresh.reports) EXPECT_LT(report.progress, 100);

  Download resumed("resumed.bin");
  write_file(resumed.partial, resumed.bytes.substr(0, 1000));
  ASSERT_TRUE(resumed.run());
  EXPECT_EQ(read_file(resumed.partial), resumed.bytes);
  // The 1000 bytes on disk are offsets 0 to 999, so the next one wanted is 1000.
  EXPECT_EQ(resumed.requests()[0]["range"], "bytes=1000-");

  Download ignored("ignored.bin");
  write_file(ignored.partial, ignored.bytes.substr(0, 1000));
  // The hub sends the whole file despite the range. Appending it would give 301000 bytes, so the
  // 1000 already held have to be dropped.
  shared_hub().script(ignored.name, {"ignore_range"});
  ASSERT_TRUE(ignored.run());
  EXPECT_EQ(read_file(ignored.partial), ignored.bytes);

  // A partial already as long as the pin was never installed: start again from nothing.
  Download complete("complete.bin");
  write_file(complete.partial, complete.bytes);
  ASSERT_TRUE(complete.run());
  EXPECT_TRUE(complete.requests()[0]["range"].is_null());
  EXPECT_EQ(read_file(complete.partial), complete.bytes);
}

TEST(FileDownload, RefusedRepliesFailAtOnceAndDropThePartial) {
  struct Case {
    std::string mode;
    ModelError::Kind kind;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"extra_byte", ModelError::Kind::DownloadFailed, "file exceeds pinned size"},
      {"short", ModelError::Kind::DownloadFailed, "size/hash mismatch file="},
      {"wrong", ModelError::Kind::DownloadFailed, "size/hash mismatch file="},
      {"status:404", ModelError::Kind::DownloadFailed, "status=404"},
      {"status:416", ModelError::Kind::DownloadFailed, "status=416"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Download d("refused-" + std::to_string(i) + ".bin");
    // The mismatch detail ends with the file name, which depends on the index: case 1 expects
    // "size/hash mismatch file=refused-1.bin".
    std::string detail = c.detail.ends_with("file=") ? c.detail + d.name : c.detail;
    // A partial has to exist beforehand, or its absence afterwards would prove nothing.
    write_file(d.partial, d.bytes.substr(0, 10));
    shared_hub().script(d.name, {c.mode});
    auto result = d.run();
    ASSERT_FALSE(result) << c.mode;
    EXPECT_EQ(result.error().kind(), c.kind) << c.mode;
    EXPECT_EQ(result.error().detail(), detail) << c.mode;
    EXPECT_FALSE(fs::exists(d.partial)) << c.mode;
    EXPECT_EQ(d.requests().size(), 1u) << c.mode;
  }
}

TEST(FileDownload, TransientTroubleIsRetriedAndFiveFailuresWithoutProgressGiveUp) {
  Download busy("busy.bin");
  shared_hub().script(busy.name, {"status:503", "status:503", "status:503", "status:503", "status:503"});
  auto result = busy.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ModelError::Kind::NetworkUnavailable);
  EXPECT_EQ(result.error().detail(), "status=503");
  EXPECT_EQ(busy.requests().size(), 5u);

  // Broken bodies that each bring bytes never exhaust the retries; the partial is kept between.
  Download cut("cut.bin");
  // Six broken bodies are one more than the five failures that end a download, so the count must
  // restart when bytes arrive. The seventh request gets a normal answer.
  shared_hub().script(cut.name, {"cut", "cut", "cut", "cut", "cut", "cut"});
  ASSERT_TRUE(cut.run());
  EXPECT_EQ(read_file(cut.partial), cut.bytes);
  auto requests = cut.requests();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_NE(requests[1]["range"], nullptr);

  // A stalled body ends by the read limit and resumes where it stopped.
  Download stalled("stalled.bin");
  shared_hub().script(stalled.name, {"stall"});
  ASSERT_TRUE(stalled.run());
  EXPECT_EQ(read_file(stalled.partial), stalled.bytes);
  // The hub stalls halfway, so 300000 bytes give "bytes=150000-".
  EXPECT_EQ(stalled.requests().back()["range"], "bytes=" + std::to_string(stalled.bytes.size() / 2) + "-");

  // Nobody listening: no reply at all, five times.
  Download nowhere("nowhere.bin");
  nowhere.file.url = "http://127.0.0.1:1/api/v1/models/iic/dl/repo?Revision=r&FilePath=nowhere.bin";
  auto refused = nowhere.run();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ModelError::Kind::NetworkUnavailable);
}

}  // namespace
}  // namespace brevo::model
