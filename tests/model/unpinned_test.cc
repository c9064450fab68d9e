#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "model/content_check.h"
#include "model/download_run.h"
#include "model/file_download.h"
#include "model/verification.h"
#include "tests/model/hub_environment.h"
#include "tests/model/shipped_standins.h"
#include "transcribe_core/onnx/onnx_runtime.h"

namespace brevo::model {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::shared_hub;
using testing::write_file;

const fs::path kStubs = BREVO_TASK_STUB_DIR;

bool runtime_ready() { return onnx::onnx_runtime_ready() || onnx::init_onnx_runtime(BREVO_ORT_LIB_DIR).has_value(); }

// The speaker repository's one file as the shipped catalogue has it (a size, no digest),
// fetched from the local hub into a fresh model root through the download and install steps.
struct ShippedSpeakerFile {
  testing_support::TempDir dir;
  fs::path repo = dir / "models" / std::string(kSpeakerRepository);
  ModelFile file = shipped_file();
  DownloadClient client;

  static ModelFile shipped_file() {
    auto shipped = Catalogue::shipped(HubConfig{shared_hub().origin(), "SixStons"});
    ModelFile file = (*shipped.find_repository(kSpeakerRepository))->files.front();
    // Its own place on the hub, apart from the pinned stand-ins the other tests fetch.
    file.url = shared_hub().origin() + "/api/v1/models/SixStons/unpinned-speaker/repo?Revision=r&FilePath=" + file.name;
    return file;
  }
  fs::path served() const { return shared_hub().root() / "unpinned-speaker" / file.name; }
  fs::path path() const { return repo / file.name; }
  bool serve(const fs::path& source) { return testing::pad_to_size(source, file.size, served()); }
  std::expected<void, ModelError> fetch() {
    fs::create_directories(repo);
    fs::path partial = repo / (file.name + ".download");
    ModelDownloadProgress record;
    record.total_bytes = file.size;
    if (auto done = download_model_file(client, file, partial, record, {}); !done) return done;
    return verify_and_install_file(repo, partial, path(), file);
  }
  std::expected<bool, ModelError> check(bool force = false) {
    VerificationCache cache = read_verification_cache(repo);
    return check_model_file(repo, file, cache, force);
  }
  std::optional<std::string> recorded() {
    auto cache = read_verification_cache(repo);
    auto entry = cache.files.find(file.name);
    if (entry == cache.files.end()) return std::nullopt;
    return entry->second.sha256;
  }
};

TEST(UnpinnedFile, AcceptedOnItsContentThenHeldToTheDigestItHad) {
  ASSERT_TRUE(runtime_ready());
  ShippedSpeakerFile f;
  ASSERT_FALSE(f.file.pinned()) << "the shipped catalogue now pins the speaker model";
  ASSERT_TRUE(f.serve(kStubs / "campplus/campplus_cn.onnx"));
  EXPECT_EQ(f.check(), false);

  ASSERT_TRUE(f.fetch()) << f.fetch().error().debug();
  EXPECT_FALSE(fs::exists(f.repo / "campplus_cn.onnx.download"));
  EXPECT_EQ(fs::file_size(f.path()), f.file.size);
  const std::string digest = testing::sha256_of_file(f.served());
  EXPECT_EQ(f.recorded(), digest);
  EXPECT_EQ(f.check(), true);
  EXPECT_EQ(f.check(true), true);
  EXPECT_EQ(f.recorded(), digest);

  // Changed afterwards, one byte of the padding: the runtime would still load it, but the file
  // is no longer the one accepted. The record stays and keeps refusing it, so that nothing
  // accepts the file again but a new download.
  const std::string genuine = read_file(f.path());
  std::string bytes = genuine;
  bytes[bytes.size() - 10] ^= 0x01;
  write_file(f.path(), bytes);
  struct timespec later[2] = {{1'800'000'000, 0}, {1'800'000'000, 0}};
  ::utimensat(AT_FDCWD, f.path().c_str(), later, 0);
  ASSERT_TRUE(check_file_content(kSpeakerRepository, f.file, f.path()));
  EXPECT_EQ(f.check(), false);
  EXPECT_EQ(f.recorded(), digest);
  EXPECT_EQ(f.check(), false);
  EXPECT_EQ(f.check(true), false);

  ASSERT_TRUE(f.fetch());
  EXPECT_EQ(read_file(f.path()), read_file(f.served()));
  EXPECT_EQ(f.check(), true);
  EXPECT_EQ(f.recorded(), digest);

  // Copied to another model folder, as a relocation does: the copy is held to the digest the
  // original was accepted with, so a changed copy is refused there too.
  const fs::path moved = f.dir / "moved" / std::string(kSpeakerRepository);
  write_file(moved / f.file.name, bytes);
  VerificationCache moved_cache;
  carry_recorded_digest(read_verification_cache(f.repo), moved_cache, f.file.name);
  EXPECT_EQ(check_model_file(moved, f.file, moved_cache, true), false);
  write_file(moved / f.file.name, genuine);
  EXPECT_EQ(check_model_file(moved, f.file, moved_cache, true), true);
  EXPECT_EQ(read_verification_cache(moved).files.at(f.file.name).sha256, digest);
}

// The cache is only a memo: when it is lost or damaged, an accepted file that the catalogue
// pins no digest for is judged on its content again and its digest recorded anew, with no
// download. A file its engine cannot read is still refused, and left in place for the next
// download to replace.
TEST(UnpinnedFile, ALostOrDamagedCacheIsRebuiltFromTheContent) {
  ASSERT_TRUE(runtime_ready());
  ShippedSpeakerFile f;
  ASSERT_TRUE(f.serve(kStubs / "campplus/campplus_cn.onnx"));
  ASSERT_TRUE(f.fetch());
  const std::string digest = testing::sha256_of_file(f.path());
  const fs::path cache = f.repo / ".verified.json";
  const std::vector<std::pair<std::string, std::function<void()>>> damages = {
      {"removed", [&] { fs::remove(cache); }},
      {"not JSON", [&] { write_file(cache, "{\"files\":{\"campplus_cn.on"); }},
      {"empty", [&] { write_file(cache, ""); }},
      {"without the file", [&] { write_file(cache, R"({"files":{}})"); }},
      {"a digest that is not one",
       [&] {
         write_file(cache, R"({"files":{"campplus_cn.onnx":{"sha256":"x","fingerprint":{"bytes":1,)"
                           R"("modified":{"secs_since_epoch":1,"nanos_since_epoch":0}}}}})");
       }},
  };
  for (const auto& [name, damage] : damages) {
    damage();
    EXPECT_EQ(f.check(), true) << name;
    EXPECT_EQ(f.recorded(), digest) << name;
    EXPECT_EQ(f.check(), true) << name;  // and trusted again from the rebuilt record
  }
  EXPECT_EQ(f.check(true), true);

  // The same for a whole repository of the English Paraformer's kinds of file, none pinned.
  const fs::path english = f.dir / "models" / "speech_paraformer-large_asr_nat-en-16k-common-vocab10020-onnx";
  ModelRepository repository{english.filename().string(), {}};
  for (const std::string name : {"model_quant.onnx", "config.yaml", "am.mvn", "tokens.json"}) {
    write_file(english / name, read_file(kStubs / "asr/paraformer_en" / name));
    repository.files.push_back(ModelFile{name, "", "", fs::file_size(english / name)});
  }
  EXPECT_EQ(validate_repository_files(f.dir / "models", repository, false), true);
  auto rebuilt = read_verification_cache(english);
  for (const auto& file : repository.files)
    EXPECT_EQ(rebuilt.files.at(file.name).sha256, testing::sha256_of_file(english / file.name)) << file.name;

  // Not the model: refused on its content, not deleted, and nothing recorded for it.
  fs::remove(cache);
  ASSERT_TRUE(testing::pad_to_size(kStubs / "campplus/campplus_misnamed.onnx", f.file.size, f.path()));
  EXPECT_EQ(f.check(), false);
  EXPECT_EQ(f.recorded(), std::nullopt);
  EXPECT_TRUE(fs::exists(f.path()));
}

TEST(UnpinnedFile, RightSizedFilesThatAreNotTheModelAreRefusedAndDeleted) {
  ASSERT_TRUE(runtime_ready());
  testing_support::TempDir scratch;
  std::string noise(1 << 16, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919) >> 3);
  write_file(scratch / "noise.bin", noise);
  const std::vector<std::pair<std::string, fs::path>> cases = {
      {"not a model at all", scratch / "noise.bin"},
      {"a speaker model with another output name", kStubs / "campplus/campplus_misnamed.onnx"},
      {"another engine's model", kStubs / "asr/paraformer_zh/model_quant.onnx"},
  };
  for (const auto& [name, source] : cases) {
    ShippedSpeakerFile f;
    ASSERT_TRUE(f.serve(source)) << name;
    ASSERT_EQ(fs::file_size(f.served()), f.file.size) << name;
    auto refused = f.fetch();
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().code(), "411005") << name;
    EXPECT_EQ(refused.error().detail(), "size/hash mismatch file=campplus_cn.onnx") << name;
    EXPECT_FALSE(fs::exists(f.path())) << name;
    EXPECT_FALSE(fs::exists(f.repo / "campplus_cn.onnx.download")) << name;
    EXPECT_EQ(f.recorded(), std::nullopt) << name;
    EXPECT_EQ(f.check(), false) << name;
  }
}

TEST(UnpinnedFile, ABundledCopyIsJudgedLikeADownload) {
  ASSERT_TRUE(runtime_ready());
  ShippedSpeakerFile f;
  fs::create_directories(f.repo);
  const fs::path partial = f.repo / (f.file.name + ".download");
  const fs::path good = f.dir / "bundled" / "good.onnx";
  const fs::path other = f.dir / "bundled" / "other.onnx";
  ASSERT_TRUE(testing::pad_to_size(kStubs / "campplus/campplus_misnamed.onnx", f.file.size, other));
  ASSERT_TRUE(testing::pad_to_size(kStubs / "campplus/campplus_cn.onnx", f.file.size, good));

  ASSERT_TRUE(copy_preinstalled_file(other, partial, f.file));
  auto refused = verify_and_install_file(f.repo, partial, f.path(), f.file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "411005");
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(f.path()));

  ASSERT_TRUE(copy_preinstalled_file(good, partial, f.file));
  ASSERT_TRUE(verify_and_install_file(f.repo, partial, f.path(), f.file));
  EXPECT_EQ(f.recorded(), testing::sha256_of_file(good));
  EXPECT_EQ(f.check(), true);
}

TEST(UnpinnedFile, ContentChecksAreTheEnginesOwnReaders) {
  ASSERT_TRUE(runtime_ready());
  testing_support::TempDir dir;
  const std::string english = "speech_paraformer-large_asr_nat-en-16k-common-vocab10020-onnx";
  struct Case {
    std::string repository;
    std::string name;
    fs::path source;  // or, when empty, `text`
    std::string text;
    bool accepted;
  };
  const fs::path en = kStubs / "asr/paraformer_en";
  const std::vector<Case> cases = {
      {english, "config.yaml", en / "config.yaml", "", true},
      {english, "config.yaml", "", "frontend_conf:\n  fs: 16000\n  n_mels: 80\n", false},
      {english, "config.yaml", "", "frontend_conf:\n  fs: 16000\n  n_mels: 0\n  lfr_m: 7\n  lfr_n: 6\n", false},
      {english, "config.yaml", "", "\x01\x02 not yaml: [", false},
      {english, "tokens.json", en / "tokens.json", "", true},
      {english, "tokens.json", "", R"(["a", 2])", false},
      {english, "tokens.json", "", "[]", false},
      {english, "tokens.json", "", R"({"a":"b"})", false},
      {english, "am.mvn", en / "am.mvn", "", true},
      {english, "am.mvn", "", "<Nnet>\n<AddShift> 2 2\n</Nnet>\n", false},
      {english, "model_quant.onnx", en / "model_quant.onnx", "", true},
      {english, "model_quant.onnx", en / "model_no_token_num.onnx", "", false},
      {english, "model_quant.onnx", kStubs / "asr/sense_voice/model_quant.onnx", "", false},
      {english, "model_quant.onnx", kStubs / "campplus/campplus_cn.onnx", "", false},
      {english, "model_quant.onnx", "", std::string(4096, 'x'), false},
      {std::string(kSpeakerRepository), "campplus_cn.onnx", kStubs / "campplus/campplus_cn.onnx", "", true},
      {std::string(kSpeakerRepository), "campplus_cn.onnx", en / "model_quant.onnx", "", false},
      // Kinds without a check are never taken on their content.
      {"qwen3-asr-0.6b-q6-k", "Qwen3-ASR-0.6B-Q6_K.gguf", "", "GGUF", false},
      {std::string(kVadRepository), "model_quant.onnx", kStubs / "vad/model.onnx", "", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    fs::path path = dir / std::to_string(i) / c.name;
    write_file(path, c.source.empty() ? c.text : read_file(c.source));
    auto checked = check_file_content(c.repository, ModelFile{c.name, "", "", 0}, path);
    EXPECT_EQ(checked.has_value(), c.accepted) << i << " " << c.name << ": " << (checked ? "" : checked.error());
  }
}

}  // namespace
}  // namespace brevo::model
