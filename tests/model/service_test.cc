/*
 * Runs the model service's commands for state, selection, deletion, download and relocation on
 * real folders, with the shared local hub and a fake application that records events. It also
 * checks how the default model is recommended and how the model folder is opened. Each service has
 * its own folder and settings, so the tests share only the hub. The hub's log and queued answers
 * outlive a test: request counts are compared with one taken beforehand, and queued answers must
 * be used up by the test that queued them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "model/download_run.h"
#include "model/model_state.h"
#include "model/recommendation.h"
#include "model/root_relocation.h"
#include "model/verification.h"
#include "tests/model/hub_environment.h"
#include "tests/support/fake_app_handle.h"
#include "transcribe_core/speech_library/speech_library.h"

namespace brevo::model {
namespace {

namespace fs = std::filesystem;
using testing::install_repository;
using testing::read_file;
using testing::shared_hub;

const ModelRepository& repo(std::string_view dir) { return **find_model_repository(dir); }
// These are folder names, not model ids: the model in this folder is "sensevoice-small". For the
// Qwen model the two are the same, so kQwenBig serves as both.
constexpr std::string_view kSense = "SenseVoiceSmall-onnx";
constexpr std::string_view kZh = "speech_paraformer-large_asr_nat-zh-cn-16k-common-vocab8404-onnx";
constexpr std::string_view kQwenBig = "qwen3-asr-1.7b-q5-k-m";

// A model service on a settings file of its own, with a fake application handle.
struct Service {
  // Declared first and so destroyed last, after the settings and the service that work inside it.
  testing_support::TempDir dir;
  std::shared_ptr<settings::SettingsManager> settings;
  std::unique_ptr<ModelService> service;
  testing_support::FakeAppHandle app;

  explicit Service(std::string default_model = "sensevoice-small") {
    settings::SettingsDefaults defaults;
    // The fixture chooses its default model through the recommendation hook. The name is captured
    // by value, so the hook does not depend on the constructor's argument staying alive.
    defaults.recommend_default_model = [default_model](bool) { return default_model; };
    settings =
        std::shared_ptr<settings::SettingsManager>(*settings::SettingsManager::open(dir / "data", false, defaults));
    DownloadClientConfig client;
    client.read_timeout = std::chrono::milliseconds(1000);
    client.retry_pause_unit = std::chrono::milliseconds(5);
    // The empty second argument means there is no folder of preinstalled models; the preinstalled
    // test passes one in its place.
    service = std::make_unique<ModelService>(settings, std::nullopt, client);
  }
  // Read from the settings on each call, because a relocation changes it. A test that needs the
  // earlier place must keep its own copy.
  fs::path root() const { return settings->read_model_settings().model_root; }
  // Writes the files straight to disk, with no download and no event, so event counts stay at
  // zero.
  void install(std::string_view dir_name) { install_repository(root(), repo(dir_name)); }
  std::vector<std::string> event_names() {
    // Commands may emit from other threads, so the event list is read under the application's
    // lock. The count helper calls this method and takes no lock of its own.
    std::lock_guard lock(app.mutex_);
    std::vector<std::string> names;
    for (const auto& [name, payload] : app.events) names.push_back(name);
    return names;
  }
  std::vector<nlohmann::json> downloads() {
    std::lock_guard lock(app.mutex_);
    std::vector<nlohmann::json> reports;
    for (const auto& [name, payload] : app.events) {
      if (name == "model://download-event") reports.push_back(payload);
    }
    return reports;
  }
  std::size_t count(std::string_view event) {
    auto names = event_names();
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), event));
  }
};

// The reference points into the given state, which must outlive it. An id that is not listed
// throws, which fails the test at once.
const ModelStatus& status_of(const ModelState& state, std::string_view id) {
  for (const auto& model : state.models) {
    if (model.id == id) return model;
  }
  throw std::runtime_error("not listed");
}

TEST(ModelState, ReadinessFollowsTheRequiredRepositories) {
  Service s;
  auto empty = get_model_state(*s.service);
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->models.size(), 5u);
  for (const auto& model : empty->models) {
    EXPECT_FALSE(model.ready || model.files_ready || model.check_failed);
    // The default is marked by the settings alone, even with nothing on disk.
    EXPECT_EQ(model.is_default, model.id == "sensevoice-small");
  }
  EXPECT_FALSE(empty->default_model_ready);
  EXPECT_EQ(to_json(*empty)["models"][0].size(), 8u);

  s.install(kSense);
  s.install(kVadRepository);
  EXPECT_FALSE(check_default_model(*s.service)->ready);  // no speaker repository yet
  s.install(kSpeakerRepository);
  s.install(kZh);
  auto state = get_model_state(*s.service);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->default_model_ready);
  // files_ready looks only at the model's own repository, while ready needs every required one.
  // This model has its own files, voice detection and speaker, but no punctuation.
  EXPECT_TRUE(status_of(*state, "paraformer-large-zh-cn").files_ready);
  EXPECT_FALSE(status_of(*state, "paraformer-large-zh-cn").ready);  // punctuation missing
  EXPECT_TRUE(check_default_model(*s.service)->ready);

  auto resources = s.service->resolve_model_resources();
  ASSERT_TRUE(resources);
  // SenseVoice requires no punctuation repository, so this part of its resources stays empty.
  EXPECT_FALSE(resources->punctuation);
  EXPECT_EQ(std::get<transcribe::OnnxModel>(resources->asr).model_path, s.root() / kSense / "model_quant.onnx");

  // A folder in place of a file makes that repository "check failed", not an error.
  fs::remove(s.root() / kZh / "config.yaml");
  fs::create_directories(s.root() / kZh / "config.yaml");
  state = get_model_state(*s.service);
  ASSERT_TRUE(state);
  EXPECT_TRUE(status_of(*state, "paraformer-large-zh-cn").check_failed);
  EXPECT_FALSE(status_of(*state, "sensevoice-small").check_failed);
}

TEST(ModelState, SelectionSavesTheDefaultAndAnnouncesItOnce) {
  Service s;
  // The three refusals differ: a known model not yet downloaded, a known model that cannot be
  // used, and an id that is not known because of its letter case.
  auto refused = select_default_model(*s.service, s.app, std::string(kQwenBig));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "411003");
  EXPECT_EQ(s.count(kStateChangedEvent), 0u);
  EXPECT_EQ(select_default_model(*s.service, s.app, std::string(kContextualModelId)).error().code(), "411006");
  EXPECT_EQ(select_default_model(*s.service, s.app, "SenseVoice-Small").error().code(), "411001");

  s.install(kQwenBig);
  s.install(kVadRepository);
  s.install(kSpeakerRepository);
  auto chosen = select_default_model(*s.service, s.app, std::string(kQwenBig));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->default_asr_model_id, kQwenBig);
  EXPECT_TRUE(chosen->default_model_ready);
  // The count covers the whole test, so it also shows that none of the refusals announced a
  // change.
  EXPECT_EQ(s.count(kStateChangedEvent), 1u);
  // Searches the settings file itself, so the choice is known to be on disk and not only in
  // memory.
  EXPECT_NE(read_file(s.settings->settings_path()).find(std::string(kQwenBig)), std::string::npos);
  auto languages = get_default_model_languages(*s.service);
  ASSERT_EQ(languages->size(), 31u);
  EXPECT_EQ(languages->front(), "auto");
  EXPECT_EQ(languages->back(), "mk");
}

TEST(ModelState, LanguagesAndTheContextualDefault) {
  // A model without a language list gives an empty list, not an error.
  Service english("paraformer-large-en");
  EXPECT_TRUE(get_default_model_languages(*english.service)->empty());
  Service contextual{std::string(kContextualModelId)};
  // As a saved default this model makes the state fail as unknown, yet the plain check still
  // answers. Only the presence of that answer is tested, not its readiness.
  EXPECT_EQ(get_model_state(*contextual.service).error().code(), "411001");
  EXPECT_TRUE(check_default_model(*contextual.service));
  // Three of the four required repositories are installed. Without punctuation the resources are
  // refused as "not ready" rather than returned in part.
  Service paraformer("paraformer-large-zh-cn");
  paraformer.install(kZh);
  paraformer.install(kVadRepository);
  paraformer.install(kSpeakerRepository);
  EXPECT_EQ(paraformer.service->resolve_model_resources().error().code(), "411002");
}

TEST(ModelDeletion, RefusesTheDefaultAndRemovesOnlyTheModelsOwnFolder) {
  Service s("paraformer-large-zh-cn");
  s.install(kSense);
  s.install(kVadRepository);
  s.install(kSpeakerRepository);
  fs::create_directories(s.root() / kSense);
  // An unfinished download lies inside the model's folder and has to go with it.
  testing::write_file(s.root() / kSense / "model_quant.onnx.download", "partial");

  EXPECT_EQ(delete_model(*s.service, s.app, "paraformer-large-zh-cn").error().code(), "411004");
  EXPECT_EQ(delete_model(*s.service, s.app, "SenseVoice-Small").error().code(), "411001");
  // The folder name is no substitute for the model id, even when the folder exists.
  EXPECT_EQ(delete_model(*s.service, s.app, std::string(kSense)).error().code(), "411001");
  EXPECT_EQ(s.count(kStateChangedEvent), 0u);

  auto state = delete_model(*s.service, s.app, "sensevoice-small");
  ASSERT_TRUE(state);
  EXPECT_FALSE(fs::exists(s.root() / kSense));
  // Voice detection is required by other models too, so it stays when one of them is deleted.
  EXPECT_TRUE(fs::exists(s.root() / kVadRepository / "model_quant.onnx"));
  EXPECT_FALSE(status_of(*state, "sensevoice-small").files_ready);
  EXPECT_EQ(s.count(kStateChangedEvent), 1u);
  // Never downloaded: still a success.
  EXPECT_TRUE(delete_model(*s.service, s.app, "qwen3-asr-0.6b-q6-k"));
}

TEST(DownloadRun, DownloadsReportsInOrderAndAFinishedModelCostsNoRequest) {
  Service s;
  // The hub's log holds the requests of every earlier test, so only the difference counts.
  auto requests_before = shared_hub().log().size();
  ASSERT_TRUE(download_model(*s.service, s.app, "sensevoice-small", false));
  EXPECT_TRUE(check_default_model(*s.service)->ready);
  auto reports = s.downloads();
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.front()["phase"], "starting");
  EXPECT_EQ(reports.back()["phase"], "completed");
  EXPECT_EQ(reports.back()["progress"], 100);
  EXPECT_EQ(reports.back()["downloaded_bytes"], reports.back()["total_bytes"]);
  // The nine files are those of all three required repositories, not just the model's own.
  EXPECT_EQ(reports.back()["completed_files"], 9);
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_LT(reports[i]["progress"].get<int>(), 100) << i;
  EXPECT_EQ(s.count(kStateChangedEvent), 1u);
  // One request for each file, as nothing is scripted to fail.
  EXPECT_EQ(shared_hub().log().size(), requests_before + 9);
  // The service keeps the last report after the run has ended, so a late reader sees the completed
  // state.
  EXPECT_EQ(nlohmann::json(to_json(*s.service->progress().current())), reports.back());

  // Again, plain and as a repair: every file found verified, nothing requested, and a
  // leftover partial beside a verified file goes.
  s.app.events.clear();
  testing::write_file(s.root() / kSense / "tokens.json.download", "leftover");
  ASSERT_TRUE(download_model(*s.service, s.app, "sensevoice-small", true));
  EXPECT_EQ(shared_hub().log().size(), requests_before + 9);
  // One starting report, two for each of 3 repositories, two for each of 9 files and one
  // completed: 1 + 6 + 18 + 1 = 26.
  EXPECT_EQ(s.downloads().size(), 1u + 3 * 2 + 9 * 2 + 1);
  EXPECT_FALSE(fs::exists(s.root() / kSense / "tokens.json.download"));
}

TEST(DownloadRun, AFailureIsReportedExactlyOnceAndRefusedModelsReportNothing) {
  Service s("paraformer-large-zh-cn");
  // One queued answer is enough, because a 404 is not retried.
  shared_hub().script("campplus_cn.onnx", {"status:404"});
  std::vector<std::pair<std::string, nlohmann::json>> tracked;
  auto failed = download_model(
      *s.service, s.app, "paraformer-large-zh-cn", false,
      [&](std::string_view name, const nlohmann::json& props) { tracked.emplace_back(std::string(name), props); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "411005");
  auto reports = s.downloads();
  std::size_t failures = 0;
  for (const auto& report : reports) failures += report["phase"] == "failed";
  EXPECT_EQ(failures, 1u);
  ASSERT_GE(reports.size(), 2u);
  auto last = reports.back();
  auto before = reports[reports.size() - 2];
  EXPECT_EQ(last["phase"], "failed");
  // The failed report must repeat the last progress report with only its phase changed. Giving the
  // copy that phase lets the whole records be compared.
  before["phase"] = "failed";
  EXPECT_EQ(last, before);
  for (const auto& report : reports) EXPECT_LT(report["progress"].get<int>(), 100);
  // The state change is announced after a failed run as well, since files finished before the
  // failure may remain.
  EXPECT_EQ(s.count(kStateChangedEvent), 1u);
  ASSERT_EQ(tracked.size(), 2u);
  EXPECT_EQ(tracked[1].second["error_code"], "411005");

  Service refused;
  EXPECT_EQ(download_model(*refused.service, refused.app, std::string(kContextualModelId), false).error().code(),
            "411006");
  EXPECT_EQ(download_model(*refused.service, refused.app, "nope", false).error().code(), "411001");
  // A refused model never reaches the starting report, but each refused command still announces a
  // state change, hence two.
  EXPECT_TRUE(refused.downloads().empty());
  EXPECT_EQ(refused.count(kStateChangedEvent), 2u);
}

TEST(DownloadRun, PreinstalledCopiesAreUsedAndADamagedOneFailsWithoutDownloading) {
  Service s;
  testing_support::TempDir shipped;
  for (auto dir : {kSense, kVadRepository, kSpeakerRepository}) install_repository(shipped.path(), repo(dir));
  auto requests_before = shared_hub().log().size();
  // A second service on the same settings, and so the same model root, with a folder of
  // preinstalled models added.
  ModelService with_shipped(s.settings, shipped.path());
  ASSERT_TRUE(download_model_run(with_shipped, s.app, "sensevoice-small", false));
  EXPECT_EQ(shared_hub().log().size(), requests_before);
  EXPECT_TRUE(check_default_model(with_shipped)->ready);

  Service other;
  // Both the size and the digest are now wrong for this one file; the rest of the preinstalled
  // copy is intact.
  testing::write_file(shipped.path() / kSense / "tokens.json", "damaged");
  ModelService damaged(other.settings, shipped.path());
  auto failed = download_model_run(damaged, other.app, "sensevoice-small", false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().detail(), "bundled size/hash mismatch file=tokens.json");
  EXPECT_FALSE(fs::exists(other.root() / kSense / "tokens.json.download"));
  // A damaged preinstalled file ends the run instead of falling back to the hub: the count is
  // still the one taken at the start of the test.
  EXPECT_EQ(shared_hub().log().size(), requests_before);
}

TEST(RootRelocation, MovesVerifiedFilesAndRemovesTheOldFolders) {
  Service s;
  s.install(kSense);
  s.install(kVadRepository);
  testing::write_file(s.root() / kVadRepository / "model_quant.onnx.download", "partial");
  fs::path old_root = s.root();
  auto moved = change_model_root(*s.service, s.app, (s.dir / "elsewhere").string());
  ASSERT_TRUE(moved);
  // Only repositories present under the old root are listed, and not in the order they were
  // installed.
  EXPECT_EQ(moved->moved_repositories, (std::vector<std::string>{std::string(kVadRepository), std::string(kSense)}));
  // The saved root is the resolved path, so the expected one must be resolved too, in case the
  // temporary folder is reached through a link.
  EXPECT_EQ(s.root(), fs::canonical(s.dir / "elsewhere"));
  EXPECT_FALSE(fs::exists(old_root / kSense));
  EXPECT_EQ(validate_repository_files(s.root(), repo(kSense), true), true);
  // The unfinished download was put in the old folder before the move; only catalogue files are
  // carried over.
  EXPECT_FALSE(fs::exists(s.root() / kVadRepository / "model_quant.onnx.download"));
  EXPECT_EQ(s.count(kStateChangedEvent), 1u);

  // A root inside the current one is refused, because removing old folders and filling new ones
  // could then touch the same tree.
  auto nested = change_model_root(*s.service, s.app, (s.root() / "inner").string());
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().detail(), "overlapping model roots");
}

TEST(RootRelocation, TwoPathsToOneFolderNeverLoseTheModels) {
  Service s;
  s.install(kSense);
  fs::path root = s.root();
  // The same root under another name: nothing to move, nothing removed.
  fs::create_directory_symlink(root, s.dir / "alias");
  // The two paths differ as text but lead to one folder. Treated as a real move, the clean-up of
  // the old root would delete the only copy.
  auto same = change_model_root(*s.service, s.app, (s.dir / "alias").string());
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->moved_repositories.empty());
  EXPECT_EQ(validate_repository_files(root, repo(kSense), true), true);

  // A new root whose repository folder is a link to the old one: the copy is the original.
  fs::path target = s.dir / "linked";
  fs::create_directories(target);
  fs::create_directory_symlink(root / kSense, target / kSense);
  auto linked = change_model_root(*s.service, s.app, target.string());
  ASSERT_TRUE(linked);
  // The repository counts as moved although no second copy exists.
  EXPECT_EQ(linked->moved_repositories, (std::vector<std::string>{std::string(kSense)}));
  EXPECT_EQ(validate_repository_files(fs::canonical(target), repo(kSense), true), true);
  // The old folder must survive here, since the new root reaches the files only through the link
  // to it.
  EXPECT_EQ(validate_repository_files(root, repo(kSense), true), true);
}

TEST(RootRelocation, AFailedSettingsSaveKeepsTheOldRoot) {
  Service s;
  s.install(kSense);
  fs::path old_root = s.root();
  fs::path settings_file = s.settings->settings_path();
  fs::remove(settings_file);
  // Writing the blocker creates a non-empty folder at the settings path, which a file can neither
  // be written to nor renamed over.
  testing::write_file(settings_file / "blocker", "x");  // a folder where the file belongs
  auto failed = change_model_root(*s.service, s.app, (s.dir / "new").string());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "412002");
  EXPECT_EQ(s.root(), old_root);
  EXPECT_EQ(validate_repository_files(old_root, repo(kSense), true), true);
  // The files are copied before the settings are saved, and the old folders go only after a
  // successful save. A failure between the two leaves both copies, and the saved root still points
  // at a complete one.
  EXPECT_TRUE(fs::exists(s.dir / "new" / kSense / "model_quant.onnx"));
  EXPECT_EQ(s.count(kStateChangedEvent), 0u);
}

TEST(Recommendation, ThresholdsInDecimalBytes) {
  struct Case {
    bool shipped;
    std::uint64_t memory;
    std::optional<std::uint64_t> gpu;
    bool disabled;
    std::string expected;
  };
  // Both limits are inclusive: exactly 16000000000 bytes of memory with 6000000000 on the GPU
  // gives the Qwen model, and one byte less in either gives SenseVoice. The third case has 16 GiB
  // of memory and still fails on the GPU side.
  const std::vector<Case> cases = {
      {true, 64'000'000'000, 24'000'000'000, false, "sensevoice-small"},
      {false, 16'000'000'000, 6'000'000'000, false, "qwen3-asr-0.6b-q6-k"},
      {false, 17'179'869'184, 5'999'999'999, false, "sensevoice-small"},
      {false, 15'999'999'999, 8'589'934'592, false, "sensevoice-small"},
      {false, 64'000'000'000, 24'000'000'000, true, "sensevoice-small"},
      {false, 64'000'000'000, std::nullopt, false, "sensevoice-small"},
  };
  for (const auto& c : cases) {
    HardwareFacts facts;
    bool queried = false;
    facts.installed_memory_bytes = [&] { return c.memory; };
    facts.gpu_disabled = [&] { return c.disabled; };
    facts.discrete_vulkan_memory_bytes = [&] {
      queried = true;
      return c.gpu;
    };
    facts.backend3_available = [] { return true; };
    EXPECT_EQ(recommend_default_model(c.shipped, facts), c.expected);
    // The GPU is asked about only when no models are shipped and its use is not disabled. Too
    // little memory does not skip the question, as the fourth case shows.
    EXPECT_EQ(queried, !c.shipped && !c.disabled);
  }
}

// The GPU side of the recommendation comes from the speech library (here the stand-in, whose
// devices and start-up outcome are set through its environment variables).
TEST(Recommendation, AsksTheSpeechLibraryForItsDiscreteGpu) {
  struct Case {
    const char* devices;
    const char* init_status;
    std::string expected;
  };
  // The 8000000000-byte discrete GPU is over the limit. In the second case the discrete one has
  // 4000000000, and the larger integrated GPU does not count in its place.
  const std::vector<Case> cases = {
      {"cpu|CPU|processor|0|0;vulkan|Big GPU|discrete|8000000000|1", "0", "qwen3-asr-0.6b-q6-k"},
      {"vulkan|Small GPU|discrete|4000000000|1;vulkan|Shared|integrated|12000000000|2", "0", "sensevoice-small"},
      {"", "0", "sensevoice-small"},
      // The probe fails: GPU use is off for the process, whatever the devices.
      {"vulkan|Big GPU|discrete|8000000000|1", "1", "sensevoice-small"},
  };
  for (const auto& c : cases) {
    // Both variables are set anew for each case, before the library object is created, so that
    // nothing carries over from the case before.
    setenv("TRANSCRIBE_STUB_DEVICES", c.devices, 1);
    setenv("TRANSCRIBE_STUB_INIT_STATUS", c.init_status, 1);
    transcribe::SpeechLibrary::Settings settings;
    settings.library_dir = BREVO_STUB_LIBRARY_DIR;
    settings.probe_executable = BREVO_PROBE_CHILD;
    auto library = transcribe::SpeechLibrary::create(settings);
    HardwareFacts facts = HardwareFacts::of_this_machine(library);
    // Fixed above the memory limit, so the result depends on the devices alone and not on the
    // machine running the test.
    facts.installed_memory_bytes = [] { return std::uint64_t{32'000'000'000}; };
    EXPECT_EQ(recommend_default_model(false, facts), c.expected) << c.devices << " init=" << c.init_status;
    // Models shipped with the program: the library is not started at all.
    auto untouched = transcribe::SpeechLibrary::create(settings);
    EXPECT_EQ(recommend_default_model(true, HardwareFacts::of_this_machine(untouched)), "sensevoice-small");
    EXPECT_FALSE(untouched->runtime_state().initialized);
  }
  // Later tests in the same process would otherwise inherit the last case's devices and failing
  // start-up.
  unsetenv("TRANSCRIBE_STUB_DEVICES");
  unsetenv("TRANSCRIBE_STUB_INIT_STATUS");
}

}  // namespace
}  // namespace brevo::model

namespace brevo::model {
namespace {

TEST(OpenModelRoot, RecreatesTheFolderAndAnswersOpenerFailuresAsInternal) {
  testing_support::TempDir dir;
  // Two levels are missing, so the command has to create the parent folder as well.
  fs::path root = dir / "gone" / "models";
  std::vector<fs::path> opened;
  ASSERT_TRUE(open_model_root(root, [&](const fs::path& folder) -> std::expected<void, std::string> {
    opened.push_back(folder);
    return {};
  }));
  EXPECT_TRUE(fs::is_directory(root));
  // The opener is called once, with the very path that was asked for.
  EXPECT_EQ(opened, std::vector<fs::path>{root});
  // The folder exists by now, so the failure can only come from the opener. Its text becomes an
  // error with the general code 400900, not one of the model codes.
  auto failed = open_model_root(root, [](const fs::path&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no file manager"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "400900");
}

}  // namespace
}  // namespace brevo::model

namespace brevo::model {
namespace {

TEST(DownloadRun, EveryHubAnswerThroughTheCommandAndItsEvents) {
  struct Case {
    std::vector<std::string> modes;
    std::string code;  // empty: success
  };
  // Each failing list is used up by its own case: refusals stop after one request, and the 503
  // answers after five. In the last case four troubled attempts stay under the limit of five
  // failures without progress, so a normal answer completes the file.
  const std::vector<Case> cases = {
      {{"extra_byte"}, "411005"},
      {{"short"}, "411005"},
      {{"wrong"}, "411005"},
      {{"status:404"}, "411005"},
      {{"status:503", "status:503", "status:503", "status:503", "status:503"}, "411008"},
      {{"status:503", "status:429", "cut", "stall"}, ""},
  };
  for (const auto& c : cases) {
    // A new service each time starts with an empty model root, so files from an earlier case
    // cannot spare a request.
    Service s;
    // The first "model_quant.onnx" asked for is SenseVoice's own.
    shared_hub().script("model_quant.onnx", c.modes);
    auto result = download_model(*s.service, s.app, "sensevoice-small", false);
    std::string label = c.modes.front();
    EXPECT_EQ(result ? std::string() : std::string(result.error().code()), c.code) << label;
    auto reports = s.downloads();
    ASSERT_FALSE(reports.empty()) << label;
    std::size_t failed = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      failed += reports[i]["phase"] == "failed";
      if (i + 1 < reports.size()) {
        EXPECT_LT(reports[i]["progress"].get<int>(), 100) << label;
      }
    }
    EXPECT_EQ(failed, c.code.empty() ? 0u : 1u) << label;
    EXPECT_EQ(reports.back()["phase"], c.code.empty() ? "completed" : "failed") << label;
    EXPECT_EQ(s.count(kStateChangedEvent), 1u) << label;
    // The default is ready only if the run succeeded; files finished before a failure are not
    // enough.
    EXPECT_EQ(check_default_model(*s.service)->ready, c.code.empty()) << label;
  }
}

}  // namespace
}  // namespace brevo::model

namespace brevo::model {
namespace {

TEST(DownloadRun, RunsAtTheSameTimeTakeTurnsWithoutInterleaving) {
  Service s;
  shared_hub().script("model_quant.onnx", {"slow"});
  // Which run goes first is left open. The slow answer queued above draws out the download so that
  // the two runs overlap.
  std::thread first([&] { EXPECT_TRUE(download_model(*s.service, s.app, "sensevoice-small", false)); });
  std::thread second([&] { EXPECT_TRUE(download_model(*s.service, s.app, "qwen3-asr-0.6b-q6-k", false)); });
  first.join();
  second.join();
  auto reports = s.downloads();
  ASSERT_FALSE(reports.empty());
  std::string leading = reports.front()["model_id"];
  std::size_t switches = 0;
  for (std::size_t i = 1; i < reports.size(); ++i) {
    // The model may change only right after a completed report. Two runs taking turns give exactly
    // one such change, while interleaved ones would give more.
    if (reports[i]["model_id"] != reports[i - 1]["model_id"]) {
      ++switches;
      EXPECT_EQ(reports[i - 1]["phase"], "completed");
    }
  }
  EXPECT_EQ(switches, 1u);
  // Each run announces its own state change, so waiting for the other run does not merge them.
  EXPECT_EQ(s.count(kStateChangedEvent), 2u);
}

}  // namespace
}  // namespace brevo::model
