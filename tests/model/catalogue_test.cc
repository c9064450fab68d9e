/*
 * Checks the model catalogue's table and lookups, then the codes, messages and debug texts of
 * model errors. The catalogue tests share one instance built from a fixed hub address, so the
 * expected addresses can be written out in full. Byte totals, the file count and the message texts
 * are literals here, so a change to the table or to a message must be made in both places.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "base/error/app_error.h"
#include "model/catalogue.h"
#include "model/model_error.h"

namespace brevo::model {
namespace {

// The local static is built on the first call and lives until the program ends, so the references
// and pointers that the tests take from lookups stay valid. The second setting, "second", is the
// owner part of some repository addresses.
const Catalogue& shipped() {
  static const Catalogue catalogue = Catalogue::shipped(HubConfig{"https://hub.example", "second"});
  return catalogue;
}

TEST(Catalogue, LookupsMatchExactlyAndNameWhatWasLookedUp) {
  struct Case {
    std::string id;
    bool model_found;
    bool repository_found;
  };
  // Letter case and a trailing space both count. The Qwen id names a model and also its local
  // folder, while "Qwen3-ASR-0.6B-GGUF" is only the name used in the hub address, so neither
  // lookup finds it.
  const std::vector<Case> cases = {
      {"", false, false},
      {"SenseVoice-Small", false, false},
      {"sensevoice-small ", false, false},
      {"sensevoice-small", true, false},
      {"SenseVoiceSmall-onnx", false, true},
      {"qwen3-asr-0.6b-q6-k", true, true},
      {"Qwen3-ASR-0.6B-GGUF", false, false},
  };
  for (const auto& c : cases) {
    auto model = shipped().find_model(c.id);
    EXPECT_EQ(model.has_value(), c.model_found) << c.id;
    if (!model) {
      EXPECT_EQ(model.error().kind(), ModelError::Kind::UnknownModel);
      EXPECT_EQ(model.error().model_id(), c.id);
    }
    auto repository = shipped().find_repository(c.id);
    EXPECT_EQ(repository.has_value(), c.repository_found) << c.id;
    // A failed repository lookup carries the folder name it was given in the same model_id field.
    if (!repository) {
      EXPECT_EQ(repository.error().model_id(), c.id);
    }
  }
}

TEST(Catalogue, RequiredRepositoriesByEngineKind) {
  auto sense = shipped().find_model("sensevoice-small");
  ASSERT_TRUE(sense);
  // Vector equality makes the order part of the check. SenseVoice needs no punctuation repository;
  // the Paraformer model below has one between voice detection and speaker.
  EXPECT_EQ(required_repositories(**sense),
            (std::vector<std::string>{"SenseVoiceSmall-onnx", "speech_fsmn_vad_zh-cn-16k-common-onnx",
                                      "speech_campplus_sv_zh-cn_16k-common-onnx"}));
  auto english = shipped().find_model("paraformer-large-en");
  ASSERT_TRUE(english);
  EXPECT_EQ(
      required_repositories(**english),
      (std::vector<std::string>{
          "speech_paraformer-large_asr_nat-en-16k-common-vocab10020-onnx", "speech_fsmn_vad_zh-cn-16k-common-onnx",
          "punc_ct-transformer_zh-cn-common-vocab272727-onnx", "speech_campplus_sv_zh-cn_16k-common-onnx"}));
}

TEST(Catalogue, TableHoldsItsInvariantsAndAddresses) {
  // Sums of the pinned file sizes, matched to repositories by position, so reordering the table
  // fails here too. The size check below must come first, because the loop indexes both lists.
  const std::vector<std::uint64_t> totals = {516'597,     286'961'202, 28'223'556,  238'487'604,  241'881'416,
                                             905'265'264, 241'581'392, 690'417'824, 1'517'290'464};
  ASSERT_EQ(shipped().repositories().size(), totals.size());
  std::set<std::string> dirs;
  std::size_t files = 0;
  // Group 3 takes everything after FilePath= and is compared with the file name below. The
  // revision is either a full 40-digit hash or the word master.
  const std::regex address(
      R"(https://hub\.example/api/v1/models/(iic|second)/[^/]+/repo\?Revision=([0-9a-f]{40}|master)&FilePath=(.+))");
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const auto& repository = shipped().repositories()[i];
    EXPECT_TRUE(dirs.insert(repository.dir).second);
    EXPECT_EQ(repository.total_bytes(), totals[i]) << repository.dir;
    std::set<std::string> names;
    for (const auto& file : repository.files) {
      ++files;
      EXPECT_TRUE(names.insert(file.name).second);
      std::smatch match;
      ASSERT_TRUE(std::regex_match(file.url, match, address)) << file.url;
      EXPECT_EQ(match[3], file.name);
      // A file may have no pinned digest; one that is present must be exactly 64 lowercase hex
      // digits.
      EXPECT_TRUE(file.sha256.empty() || std::regex_match(file.sha256, std::regex("[0-9a-f]{64}"))) << file.name;
    }
  }
  EXPECT_EQ(files, 28u);
  std::set<std::string> owned;
  for (const auto& model : shipped().models()) {
    auto repository = shipped().find_repository(model.repository);
    ASSERT_TRUE(repository) << model.id;
    // No two models share a main repository, so deleting one model's folder cannot take another
    // model's files.
    EXPECT_TRUE(owned.insert(model.repository).second);
    if (model.engine_type == transcribe::AsrEngineKind::TranscribeCpp) {
      EXPECT_EQ((*repository)->files.size(), 1u);
    }
  }
  auto qwen = shipped().find_repository("qwen3-asr-0.6b-q6-k");
  EXPECT_NE((*qwen)->files[0].url.find("/second/Qwen3-ASR-0.6B-GGUF/repo?"), std::string::npos);
}

TEST(ModelErrors, CodesMessagesAndTheCommandRecord) {
  using enum ModelError::Kind;
  struct Case {
    ModelError error;
    std::string code;
    std::string message;
  };
  // The two permission and disk-space errors have codes of their own, while another I/O error
  // falls to the general 411900. A wrapped settings error keeps the settings code 412002.
  const std::vector<Case> cases = {
      {ModelError::unknown_model("x"), "411001", "未知模型"},
      {ModelError(DefaultNotReady), "411002", "默认模型未准备好，请下载或修复模型"},
      {ModelError(MustDownloadBeforeDefault), "411003", "请先下载并校验该模型后再设为默认模型"},
      {ModelError(ModelUnavailable), "411006", "该模型暂不可用"},
      {ModelError(DeleteCurrentDefaultForbidden), "411004", "无法删除当前所选模型，请先切换默认模型"},
      {model_download_failed("status=404"), "411005", "模型下载失败"},
      {model_network_unavailable("status=503"), "411008", "无法连接模型服务器，请检查网络或代理后重试"},
      {map_model_io_error(std::make_error_code(std::errc::permission_denied)), "411009",
       "无法写入模型目录，请检查目录权限或更换位置"},
      {map_model_io_error(std::make_error_code(std::errc::no_space_on_device)), "411007", "磁盘空间不足，请清理后重试"},
      {map_model_io_error(std::make_error_code(std::errc::no_such_file_or_directory)), "411900", "模型操作失败"},
      {ModelError(settings::SettingsError::write_failed("disk")), "412002", "设置写入失败"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code) << c.error.debug();
    EXPECT_EQ(c.error.message(), c.message) << c.error.debug();
    auto record = AppError(c.error).to_json();
    // The size is taken before the member is read, because operator[] on a non-const JSON object
    // would add a missing key.
    EXPECT_EQ(record.size(), 2u);
    EXPECT_EQ(record["code"], c.code);
  }
  EXPECT_EQ(ModelError::unknown_model("abc").debug(), "UnknownModel { model_id: \"abc\" }");
  // The system's own text survives in the detail, though the message is the general one.
  EXPECT_EQ(map_model_io_error(std::make_error_code(std::errc::no_such_file_or_directory)).detail(),
            "No such file or directory");
}

}  // namespace
}  // namespace brevo::model
