#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ai_content/byok/byok_service.h"
#include "ai_content/byok/transcript_prompt.h"
#include "settings/settings_manager.h"
#include "tests/ai_content/byok/scripted_provider.h"
#include "tests/db/temp_dir.h"
#include "tests/support/peak_rss.h"
#include "tests/support/shared_keyring.h"

namespace brevo::byok {
namespace {

using enum ByokError::Kind;
using testing::ScriptedProvider;

// The real Secret Service, with writes or deletions made to fail on demand.
class FlakyStore final : public CredentialStore {
 public:
  explicit FlakyStore(std::shared_ptr<CredentialStore> real) : real_(std::move(real)) {}
  std::expected<std::optional<std::string>, ByokError> read_api_key(std::string_view account) override {
    return real_->read_api_key(account);
  }
  std::expected<void, ByokError> store_api_key(std::string_view account, std::string_view key) override {
    if (writes_left_ == 0) return std::unexpected(Credentials);
    if (writes_left_ > 0) --writes_left_;
    return real_->store_api_key(account, key);
  }
  std::expected<void, ByokError> delete_api_key(std::string_view account) override {
    return real_->delete_api_key(account);
  }
  // How many more writes succeed; negative: all of them.
  int writes_left_ = -1;

 private:
  std::shared_ptr<CredentialStore> real_;
};

class ByokServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(brevo::testing::shared_keyring_running());
    ASSERT_TRUE(provider_.started());
    auto manager = settings::SettingsManager::open(dir_.path(), false);
    ASSERT_TRUE(manager);
    settings_ = std::move(*manager);
    real_store_ = make_secret_service_store();
    store_ = std::make_shared<FlakyStore>(real_store_);
    ByokTimings timings;
    timings.connection_test = std::chrono::milliseconds(1500);
    timings.model_listing = std::chrono::milliseconds(1500);
    service_ = std::make_unique<ByokService>(settings_, store_, timings);
  }

  SaveByokProviderInput form(std::optional<std::string> key = std::nullopt) const {
    SaveByokProviderInput input;
    input.name = "Local";
    input.api_base_url = provider_.base_url();
    input.api_key = std::move(key);
    input.models = {{"model-a", ""}, {"model-b", "B"}};
    return input;
  }

  // The settings file can no longer be replaced while a non-empty folder stands in its place.
  void break_settings_file() {
    std::filesystem::remove(settings_->settings_path());
    std::filesystem::create_directories(settings_->settings_path() / "blocker");
  }

  std::string settings_text() const {
    std::ifstream in(settings_->settings_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  brevo::testing_support::TempDir dir_;
  ScriptedProvider provider_;
  std::shared_ptr<settings::SettingsManager> settings_;
  std::shared_ptr<CredentialStore> real_store_;
  std::shared_ptr<FlakyStore> store_;
  std::unique_ptr<ByokService> service_;
};

TEST_F(ByokServiceTest, KeySavedRevealedReplacedAndDeletedThroughTheKeyring) {
  auto saved = service_->save_provider(form(" sk-first "));
  ASSERT_TRUE(saved) << saved.error().name();
  ASSERT_TRUE(saved->credential_ref);
  EXPECT_NE(*saved->credential_ref, saved->id);
  EXPECT_EQ(real_store_->read_api_key(*saved->credential_ref).value(), std::optional<std::string>(" sk-first "));
  EXPECT_EQ(settings_text().find("sk-first"), std::string::npos);  // the key never reaches the file
  // The first keyed provider becomes the default, with its first model.
  EXPECT_EQ(service_->get_ai_settings().default_model, (ModelSelection{saved->id, "model-a"}));
  EXPECT_EQ(service_->reveal_api_key(saved->id), " sk-first ");

  SaveByokProviderInput replace = form("sk-second");
  replace.id = saved->id;
  auto replaced = service_->save_provider(replace);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->credential_ref, saved->credential_ref);
  EXPECT_EQ(service_->reveal_api_key(saved->id), "sk-second");

  auto without_key = service_->delete_api_key(saved->id);
  ASSERT_TRUE(without_key);
  EXPECT_FALSE(without_key->credential_ref);
  EXPECT_EQ(real_store_->read_api_key(*saved->credential_ref).value(), std::nullopt);
  EXPECT_EQ(service_->reveal_api_key(saved->id).error(), MissingKey);
  // The default still names the provider: only its key went.
  EXPECT_EQ(service_->get_ai_settings().default_model, (ModelSelection{saved->id, "model-a"}));
  EXPECT_EQ(service_->reveal_api_key(saved->id + " ").error(), NotFound);
}

TEST_F(ByokServiceTest, SavingWithoutAKeyTouchesNoKeyAndLeavesTheDefault) {
  ASSERT_TRUE(service_->set_default_ai_model({"velmorante", "deepseek-pro"}));
  auto saved = service_->save_provider(form());
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->credential_ref);
  EXPECT_EQ(service_->get_ai_settings().default_model, (ModelSelection{"velmorante", "deepseek-pro"}));
  EXPECT_EQ(service_->set_default_ai_model({"velmorante", "gpt"}).error(), NotFound);
  EXPECT_EQ(service_->set_default_ai_model({saved->id, "Model-A"}).error(), NotFound);
  EXPECT_TRUE(service_->set_default_ai_model({saved->id, "model-b"}));  // no key needed

  // Editing away the chosen model clears the default in the same write.
  SaveByokProviderInput edit = form();
  edit.id = saved->id;
  edit.models = {{"model-a", ""}};
  ASSERT_TRUE(service_->save_provider(edit));
  EXPECT_FALSE(service_->get_ai_settings().default_model);
}

TEST_F(ByokServiceTest, FailedSettingsWriteRollsTheKeyBack) {
  auto saved = service_->save_provider(form("sk-old"));
  ASSERT_TRUE(saved);
  auto fresh = service_->save_provider(form());  // a second provider, no key yet
  ASSERT_TRUE(fresh);
  break_settings_file();

  SaveByokProviderInput replace = form("sk-new");
  replace.id = saved->id;
  EXPECT_EQ(service_->save_provider(replace).error(), Settings);
  EXPECT_EQ(real_store_->read_api_key(*saved->credential_ref).value(), std::optional<std::string>("sk-old"));

  SaveByokProviderInput first_key = form("sk-first");
  first_key.id = fresh->id;
  EXPECT_EQ(service_->save_provider(first_key).error(), Settings);
  EXPECT_FALSE(find_provider(service_->get_ai_settings(), fresh->id)->credential_ref);

  // The write-back itself fails: the entry is removed and the answer says so.
  store_->writes_left_ = 1;
  EXPECT_EQ(service_->save_provider(replace).error(), KeyUpdateIncomplete);
  EXPECT_EQ(real_store_->read_api_key(*saved->credential_ref).value(), std::nullopt);
}

TEST_F(ByokServiceTest, DeletingAProviderAndItsKey) {
  AiSettings ai = service_->get_ai_settings();
  ASSERT_EQ(ai.byok.providers.size(), 2u);
  const std::string builtin = ai.byok.providers[0].id;
  EXPECT_EQ(service_->delete_provider(builtin).error(), BuiltinProvider);
  EXPECT_EQ(service_->delete_provider("no-such-id").error(), NotFound);
  // A built-in provider's key may go.
  EXPECT_TRUE(service_->delete_api_key(builtin));

  auto saved = service_->save_provider(form("sk-1"));
  ASSERT_TRUE(saved);
  break_settings_file();
  EXPECT_EQ(service_->delete_provider(saved->id).error(), Settings);
  EXPECT_EQ(real_store_->read_api_key(*saved->credential_ref).value(), std::optional<std::string>("sk-1"));
  store_->writes_left_ = 0;
  EXPECT_EQ(service_->delete_provider(saved->id).error(), DeletionIncomplete);
  // The key is gone now; with nothing to put back the answer is the plain settings failure.
  EXPECT_EQ(real_store_->read_api_key(*saved->credential_ref).value(), std::nullopt);
  EXPECT_EQ(service_->delete_api_key(saved->id).error(), Settings);

  std::filesystem::remove_all(settings_->settings_path());
  store_->writes_left_ = -1;
  ASSERT_TRUE(store_->store_api_key(*saved->credential_ref, "sk-1"));
  ASSERT_TRUE(service_->delete_provider(saved->id));
  EXPECT_FALSE(find_provider(service_->get_ai_settings(), saved->id));
  EXPECT_FALSE(service_->get_ai_settings().default_model);  // it named the deleted provider
  EXPECT_EQ(real_store_->read_api_key(*saved->credential_ref).value(), std::nullopt);
}

TEST_F(ByokServiceTest, ConnectionTestUsesTheEditorsValuesWithTheStoredKey) {
  SaveByokProviderInput stored = form("sk-stored");
  stored.api_base_url = "https://stored.example.com/v1";
  auto saved = service_->save_provider(stored);
  ASSERT_TRUE(saved);

  TestByokConnectionInput input{saved->id, provider_.base_url(), std::nullopt, {"model-z", ""}, {}};
  input.config.max_output_tokens = 64;
  auto result = service_->test_connection(input);
  ASSERT_TRUE(result) << result.error().name();
  EXPECT_EQ(result->provider_id, saved->id);
  EXPECT_EQ(result->model_id, "model-z");
  auto request = provider_.requests().back();
  EXPECT_EQ(request["authorization"], "Bearer sk-stored");
  auto body = nlohmann::json::parse(request["body"].get<std::string>());
  EXPECT_EQ(body["model"], "model-z");
  EXPECT_EQ(body["max_completion_tokens"], 64);
  EXPECT_EQ(body["messages"][0]["content"], "请简短回复用户。");

  struct Case {
    std::string what;
    TestByokConnectionInput input;
    ByokError error;
  };
  for (const Case& c : {
           Case{"unknown provider, key given", {"nope", provider_.base_url(), "sk", {"m", ""}, {}}, NotFound},
           Case{"unsaved and no key", {std::nullopt, provider_.base_url(), std::nullopt, {"m", ""}, {}}, MissingKey},
           Case{"blank key", {std::nullopt, provider_.base_url(), "  ", {"m", ""}, {}}, InvalidConfig},
           Case{"model id with a trailing space",
                {std::nullopt, provider_.base_url(), "sk", {"m ", ""}, {}},
                InvalidConfig},
       }) {
    auto failed = service_->test_connection(c.input);
    ASSERT_FALSE(failed) << c.what;
    EXPECT_EQ(failed.error(), c.error) << c.what << ": " << failed.error().name();
  }

  provider_.script({{{"path", "/chat/completions"}, {"status", 401}}});
  EXPECT_EQ(service_->test_connection({std::nullopt, provider_.base_url(), "sk-bad", {"m", ""}, {}}).error(),
            Authentication);
  // A provider that keeps the stream open without finishing: the test's own time limit ends it.
  provider_.script({testing::stream_reply({testing::sse({{"choices", {{{"delta", {{"content", "O"}}}}}}})}, true)});
  EXPECT_EQ(service_->test_connection({std::nullopt, provider_.base_url(), "sk", {"m", ""}, {}}).error(), Timeout);
}

TEST_F(ByokServiceTest, ModelListingWithTheInputsUrlAndTheStoredKey) {
  SaveByokProviderInput stored = form("sk-stored");
  stored.api_base_url = "https://stored.example.com/v1";
  auto saved = service_->save_provider(stored);
  ASSERT_TRUE(saved);
  auto models = service_->list_models({saved->id, provider_.base_url() + "/", std::nullopt});
  ASSERT_TRUE(models) << models.error().name();
  ASSERT_EQ(models->size(), 2u);
  EXPECT_EQ((*models)[0].id, "model-a");
  auto request = provider_.requests().back();
  EXPECT_EQ(request["method"], "GET");
  EXPECT_EQ(request["path"], "/v1/models");
  EXPECT_EQ(request["authorization"], "Bearer sk-stored");

  // A refused URL is refused before the provider id is looked at.
  EXPECT_EQ(service_->list_models({"nope", provider_.base_url() + "/chat/completions", "sk"}).error(), InvalidConfig);
  EXPECT_EQ(service_->list_models({"nope", provider_.base_url(), "sk"}).error(), NotFound);
  EXPECT_EQ(service_->list_models({std::nullopt, provider_.base_url(), std::nullopt}).error(), MissingKey);
  EXPECT_EQ(service_->list_models({std::nullopt, provider_.base_url(), " "}).error(), InvalidConfig);
  provider_.script({{{"path", "/models"}, {"status", 404}},
                    {{"path", "/models"}, {"status", 500}},
                    {{"path", "/models"}, {"chunks", {"{\"data\":[]}"}}}});
  EXPECT_EQ(service_->list_models({std::nullopt, provider_.base_url(), "sk"}).error(), Protocol);
  EXPECT_EQ(service_->list_models({std::nullopt, provider_.base_url(), "sk"}).error(), Network);
  EXPECT_TRUE(service_->list_models({std::nullopt, provider_.base_url(), "sk"})->empty());
}

TEST_F(ByokServiceTest, AModelListOverItsCapIsRefusedInBoundedMemory) {
  // A 1 GiB list, made as it is sent: refused at 16 MiB, never held whole. The product's time
  // limit, so that a loaded machine cannot turn the refusal into a time-out.
  ByokService service(settings_, store_, ByokTimings{});
  provider_.script({{{"path", "/models"},
                     {"headers", {{"Content-Type", "application/json"}}},
                     {"chunks", {R"({"data":[{"id":")"}},
                     {"flood", testing_support::kOneGiB}}});
  std::expected<std::vector<settings::byok::ModelConfig>, ByokError> models;
  auto growth = testing_support::peak_rss_growth([&] {
    models = service_->list_models({std::nullopt, provider_.base_url(), "sk"});
  });
  ASSERT_FALSE(models);
  EXPECT_EQ(models.error(), Network);
  ASSERT_TRUE(growth);
  EXPECT_LT(*growth, testing_support::kCappedReadRssBound);
}

// A provider that lists 1,200 models: the listing hands them all to the page, a save of all of
// them is refused naming the list and its bound, and the first 1,000 are saved.
TEST_F(ByokServiceTest, AFetchedListOf1200ModelsIsRefusedBeyondItsBoundAndSavedAtIt) {
  nlohmann::json data = nlohmann::json::array();
  for (int i = 0; i < 1200; ++i) data.push_back({{"id", fmt::format("model-{:04}", i)}});
  provider_.script({{{"path", "/models"}, {"chunks", {nlohmann::json{{"data", data}}.dump()}}}});
  auto listed = service_->list_models({std::nullopt, provider_.base_url(), "sk"});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1200u);

  SaveByokProviderInput input = form();
  input.models.clear();
  for (const auto& model : *listed) input.models.push_back({model.id, model.name});
  const std::string before = settings_text();
  auto refused = service_->save_provider(input);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ByokError::beyond({limit_field::kModels, limit_rule::kMaxCount, 1000}));
  EXPECT_EQ(settings_text(), before);

  input.models.resize(kMaxModelsPerProvider);
  auto saved = service_->save_provider(input);
  ASSERT_TRUE(saved) << saved.error().name();
  EXPECT_EQ(saved->models.back().id, "model-0999");
}

// A settings file written before the bounds loads whole; changing only the output limit of its
// over-bound provider is saved and keeps every stored value, and the provider stays usable.
TEST_F(ByokServiceTest, AProviderFromBeforeTheBoundsTakesAnUnrelatedChangeAndKeepsItsValues) {
  const std::string long_url = provider_.base_url() + "/" + std::string(3019 - provider_.base_url().size() - 1, 'g');
  nlohmann::json models = nlohmann::json::array();
  for (int i = 0; i < 1200; ++i) models.push_back({{"id", "m" + std::to_string(i)}, {"name", "m" + std::to_string(i)}});
  const std::string name = "Old \x01" + std::string(300, 'n');
  const std::string id = "0190a8e4-5c2b-7d3e-9f10-aabbccddeeff";
  ASSERT_TRUE(real_store_->store_api_key("ref-old", "sk-old"));
  auto file = nlohmann::ordered_json::parse(settings_text());
  file["ai"]["byok"]["providers"].push_back({{"id", id},
                                             {"preset_id", nullptr},
                                             {"is_builtin", false},
                                             {"name", name},
                                             {"protocol", "openai_chat_completions"},
                                             {"api_base_url", long_url},
                                             {"models", models},
                                             {"config", nlohmann::json::object()},
                                             {"credential_ref", "ref-old"}});
  service_.reset();
  settings_.reset();
  std::ofstream(dir_.path() / "settings.json") << file.dump(2);
  auto manager = settings::SettingsManager::open(dir_.path(), false);
  ASSERT_TRUE(manager);
  settings_ = std::move(*manager);
  service_ = std::make_unique<ByokService>(settings_, store_);

  AiSettings loaded = service_->get_ai_settings();
  const ProviderConfig* stored = find_provider(loaded, id);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->models.size(), 1200u);
  EXPECT_EQ(stored->name, name);
  SaveByokProviderInput edit;
  edit.id = id;
  edit.name = name;
  edit.api_base_url = long_url;
  for (const auto& model : models) edit.models.push_back({model["id"], model["name"]});
  edit.config.max_output_tokens = 2048;
  auto saved = service_->save_provider(edit);
  ASSERT_TRUE(saved) << ::testing::PrintToString(saved.error());
  AiSettings after = service_->get_ai_settings();
  const ProviderConfig* kept = find_provider(after, id);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->name, name);
  EXPECT_EQ(kept->api_base_url, long_url);
  EXPECT_EQ(kept->models.size(), 1200u);
  EXPECT_EQ(kept->config.max_output_tokens, 2048u);
  EXPECT_NE(settings_text().find(long_url), std::string::npos);

  // Its stored address still lists models and makes a generator.
  auto listed = service_->list_models({id, long_url, std::nullopt});
  ASSERT_TRUE(listed) << ::testing::PrintToString(listed.error());
  EXPECT_EQ(provider_.requests().back()["path"], long_url.substr(provider_.origin().size()) + "/models");
  EXPECT_TRUE(service_->create_generator({id, "m1"}));
  // A changed address of that length is held to the bound, for a listing too.
  EXPECT_EQ(service_->list_models({id, long_url + "x", std::nullopt}).error(),
            ByokError::beyond({limit_field::kApiBaseUrl, limit_rule::kMaxBytes, 2048}));
  EXPECT_TRUE(real_store_->delete_api_key("ref-old"));
}

TEST_F(ByokServiceTest, GeneratorCarriesTheStoredProviderAndKey) {
  auto keyless = service_->save_provider(form());
  ASSERT_TRUE(keyless);
  EXPECT_EQ(service_->create_generator({keyless->id, "model-a"}).error(), MissingKey);
  EXPECT_EQ(service_->create_generator({"nope", "model-a"}).error(), NotFound);

  SaveByokProviderInput keyed = form("sk-gen");
  keyed.config.max_output_tokens = 100;
  auto saved = service_->save_provider(keyed);
  ASSERT_TRUE(saved);
  EXPECT_EQ(service_->create_generator({saved->id, "model-c"}).error(), NotFound);
  auto generator = service_->create_generator({saved->id, "model-b"});
  ASSERT_TRUE(generator) << generator.error().name();
  EXPECT_EQ(generator->model_name(), "B");
  EXPECT_EQ(generator->describe(), R"({"config":{"max_output_tokens":100,"output_token_parameter":)"
                                   R"("max_completion_tokens","reasoning_effort":"default"},"url":")" +
                                       provider_.base_url() + "\"}");

  std::vector<StreamDelta> pieces;
  auto output = generator->stream({{ChatRole::User, "transcript"}}, RoundEffort::High,
                                  [&](const StreamDelta& d) { pieces.push_back(d); });
  ASSERT_TRUE(output) << output.error().name();
  EXPECT_EQ(output->content, "OK");
  EXPECT_EQ(output->provider_name, "Local");
  EXPECT_EQ(pieces.size(), 2u);
  auto body = nlohmann::json::parse(provider_.requests().back()["body"].get<std::string>());
  EXPECT_EQ(body["messages"][0]["content"], std::string(kTranscriptEditingSystemPrompt));
  EXPECT_EQ(kTranscriptEditingSystemPrompt.size(), 3415u);
  EXPECT_FALSE(body.contains("reasoning_effort"));  // the round's effort is not the provider's
}

}  // namespace
}  // namespace brevo::byok
