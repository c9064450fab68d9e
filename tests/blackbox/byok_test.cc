/*
 * Drives the running program from outside through its command calls, to check how AI provider
 * settings and API keys are stored, used, bounded and refused. Each test starts its own
 * BlackBoxApp, sends JSON commands with `app.call` and judges the status and body; a
 * ScriptedProvider plays the remote endpoint and records the requests it receives. A bus address
 * must be in the options before the app is built, since it travels in the environment. Searches
 * for a leaked key come after `stop`, so they also cover what is written during shutdown.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/ai_content/byok/scripted_provider.h"
#include "tests/blackbox/black_box_app.h"
#include "tests/support/keyring_fixture.h"

namespace brevo::blackbox {
namespace {

namespace fs = std::filesystem;
using byok::testing::ScriptedProvider;

// Whether any file under `folder` holds `text`.
bool any_file_contains(const std::filesystem::path& folder, const std::string& text) {
  // With the error code, a folder that cannot be opened gives an empty walk instead of an
  // exception, so a folder that was never created counts as not holding the text.
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!entry.is_regular_file()) continue;
    // Binary mode and a raw byte search let the same check serve text files and database files.
    std::ifstream in(entry.path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.find(text) != std::string::npos) return true;
  }
  return false;
}

// The form of a provider not saved before: it carries no `id`, so saving it adds one. The provider
// must already be started, as its address goes into the form.
nlohmann::json provider_input(const ScriptedProvider& provider, const std::string& key) {
  // The brace depth decides the JSON shape: the extra pair around the model makes `models` an
  // array with one object, where one pair fewer would make it a plain object.
  return {{"name", "Local provider"},
          {"api_base_url", provider.base_url()},
          {"api_key", key},
          {"models", {{{"id", "model-a"}, {"name", ""}}}},
          {"config", {{"max_output_tokens", 512}}}};
}

// Follows one key through its whole life: saved, revealed, used for a connection test and a model
// list, then deleted along with its provider. The steps build on each other through `id`, so their
// order matters.
TEST(BlackBoxByok, ProviderKeyTestAndModelsThroughTheKeyring) {
  auto keyring = testing::KeyringFixture::start();
  ASSERT_TRUE(keyring) << keyring.error();
  ScriptedProvider provider;
  ASSERT_TRUE(provider.started());
  BlackBoxApp::Options options;
  // Points the program at the fixture's own bus, so the key goes to that keyring and not to the
  // one of the desktop session running the tests.
  options.extra_env["DBUS_SESSION_BUS_ADDRESS"] = (*keyring)->bus_address();
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  const std::string key = "sk-blackbox-7f3a9c";

  // Kept until the end of the test, where the id of a built-in provider is taken from it.
  auto initial = app.call("get_ai_settings").json();
  ASSERT_EQ(initial["byok"]["providers"].size(), 2u);
  // No default is chosen yet; the first save below sets it to the saved provider's model without a
  // separate command.
  EXPECT_EQ(initial["default_model"], nullptr);

  auto saved = app.call("save_byok_provider", {{"input", provider_input(provider, key)}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  auto view = saved.json();
  const std::string id = view["id"];
  EXPECT_EQ(view["has_api_key"], true);
  EXPECT_FALSE(view.contains("credential_ref"));
  EXPECT_EQ(app.call("get_ai_settings").json()["default_model"],
            (nlohmann::json{{"provider_id", id}, {"model_id", "model-a"}}));
  EXPECT_EQ(app.call("reveal_byok_api_key", {{"providerId", id}}).json(), key);

  // A null `api_key` together with a `provider_id` means the stored key is to be used; the
  // Authorization header checked below proves that it was read back from the keyring.
  auto tested = app.call("test_byok_connection", {{"input",
                                                   {{"provider_id", id},
                                                    {"api_base_url", provider.base_url()},
                                                    {"api_key", nullptr},
                                                    {"model", {{"id", "model-a"}, {"name", "A"}}}}}});
  ASSERT_EQ(tested.status, 200) << tested.body;
  EXPECT_EQ(tested.json()["provider_id"], id);
  EXPECT_EQ(tested.json()["model_id"], "model-a");
  EXPECT_TRUE(tested.json()["elapsed_ms"].is_number_unsigned());
  // `back()` is the latest request, so this must stay ahead of the next command that contacts the
  // provider.
  EXPECT_EQ(provider.requests().back()["authorization"], "Bearer " + key);

  auto models = app.call("list_byok_models", {{"input", {{"provider_id", id}, {"api_base_url", provider.base_url()}}}});
  ASSERT_EQ(models.status, 200) << models.body;
  // Compared as text and not as parsed JSON, so the order of the fields and the compact form are
  // fixed too.
  EXPECT_EQ(models.body, R"([{"id":"model-a","name":"model-a"},{"id":"model-b","name":"model-b"}])");

  // The 401 comes from the script. The form that follows names no `provider_id`, so it is tested
  // as an unsaved one with the key typed into it, and the provider's refusal must come back as
  // code 417006.
  provider.script({{{"path", "/chat/completions"}, {"status", 401}}});
  auto rejected = app.call("test_byok_connection", {{"input",
                                                     {{"api_base_url", provider.base_url()},
                                                      {"api_key", key + "-wrong"},
                                                      {"model", {{"id", "model-a"}, {"name", ""}}}}}});
  EXPECT_EQ(rejected.status, 400);
  EXPECT_EQ(rejected.json()["code"], "417006");

  // Deleting the key leaves the provider in place: its view is still returned, now with
  // `has_api_key` false, and revealing the key gives 417003 instead of an empty text.
  auto without_key = app.call("delete_byok_api_key", {{"providerId", id}});
  ASSERT_EQ(without_key.status, 200) << without_key.body;
  EXPECT_EQ(without_key.json()["has_api_key"], false);
  EXPECT_EQ(app.call("reveal_byok_api_key", {{"providerId", id}}).json()["code"], "417003");
  EXPECT_EQ(app.call("delete_byok_provider", {{"providerId", id}}).body, "null");
  // The first provider in the untouched settings is a built-in one; those cannot be deleted,
  // unlike the saved one just above.
  const std::string builtin = initial["byok"]["providers"][0]["id"];
  EXPECT_EQ(app.call("delete_byok_provider", {{"providerId", builtin}}).json()["code"], "417014");

  EXPECT_EQ(app.stop(), 0);
  // The key lives only in the keyring: never in the settings, the database or a log line.
  EXPECT_FALSE(any_file_contains(app.data_dir(), key));
  EXPECT_FALSE(any_file_contains(app.log_dir(), key));
  EXPECT_EQ(app.output().find(key), std::string::npos);
}

TEST(BlackBoxByok, WithoutASecretServiceAKeyIsRefusedNotKeptInPlainText) {
  ScriptedProvider provider;
  ASSERT_TRUE(provider.started());
  BlackBoxApp::Options options;
  // No socket exists at this path, so the program starts normally but cannot reach any secret
  // service.
  options.extra_env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/brevoscribe-no-bus";
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  const std::string key = "sk-nowhere-51d0";

  // The save fails as a whole: besides the error, the settings must not list the provider, not
  // even without its key.
  auto saved = app.call("save_byok_provider", {{"input", provider_input(provider, key)}});
  EXPECT_EQ(saved.status, 400);
  EXPECT_EQ(saved.json()["code"], "417004");
  EXPECT_EQ(saved.json()["message"], "无法访问系统凭据库，请检查系统授权");
  for (const auto& p : app.call("get_ai_settings").json()["byok"]["providers"]) EXPECT_NE(p["name"], "Local provider");
  EXPECT_EQ(app.stop(), 0);
  EXPECT_FALSE(any_file_contains(app.data_dir(), key));
  EXPECT_FALSE(any_file_contains(app.log_dir(), key));
}

TEST(BlackBoxByok, ArgumentsAndAddressesAreCheckedBeforeAnyWork) {
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  auto null_config = app.call("save_byok_provider", {{"input",
                                                      {{"name", "n"},
                                                       {"api_base_url", "https://x.example"},
                                                       {"models", nlohmann::json::array()},
                                                       {"config", nullptr}}}});
  EXPECT_EQ(null_config.status, 400);
  // The answer is a bare JSON string, not an object with a `code`: the arguments already failed to
  // parse, before the command itself ran.
  EXPECT_EQ(null_config.json(),
            "invalid args `input` for command `save_byok_provider`: invalid type: null, expected "
            "struct ProviderRequestConfig");

  // Plain http to another machine would carry the key in the clear.
  auto clear_text = app.call("list_byok_models",
                             {{"input", {{"api_base_url", "http://provider.example.com/v1"}, {"api_key", "sk-1"}}}});
  EXPECT_EQ(clear_text.json()["code"], "417001");
  // The selection is well formed here, so the refusal is the command's own: 417002 for a provider
  // id that does not exist.
  auto unknown = app.call("set_default_ai_model", {{"selection", {{"provider_id", "nope"}, {"model_id", "m"}}}});
  EXPECT_EQ(unknown.json()["code"], "417002");
  auto official =
      app.call("set_default_ai_model", {{"selection", {{"provider_id", "velmorante"}, {"model_id", "deepseek-pro"}}}});
  // A built-in provider can be made the default although this test never saved a key for it.
  EXPECT_EQ(official.json()["default_model"]["model_id"], "deepseek-pro");
}

// Provider texts and lists have bounds no real provider reaches: beyond them the form is refused
// with the invalid-configuration error before anything is stored or sent, and the settings file
// stays small; at them everything works.
TEST(BlackBoxByok, ProviderTextsAndListsAreBounded) {
  ScriptedProvider provider;
  ASSERT_TRUE(provider.started());
  BlackBoxApp app;
  ASSERT_TRUE(app.started()) << app.output();
  // The file is measured before the first save, and `file_size` throws when it is missing, so the
  // program must have written it by the time it has started.
  const fs::path settings = app.data_dir() / "settings.json";
  // Builds a list of `count` models whose ids are exactly `id_bytes` long and all different: the
  // running number comes first and `m` fills the rest, so 999 at 512 bytes is "999" and 509 times
  // `m`. `id_bytes` must not be less than the number of digits, or the subtraction wraps around.
  auto models = [](std::size_t count, std::size_t id_bytes = 8, std::size_t name_bytes = 0) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) {
      std::string id = std::to_string(i);
      list.push_back({{"id", id + std::string(id_bytes - id.size(), 'm')}, {"name", std::string(name_bytes, 'n')}});
    }
    return list;
  };
  // Without an `id` each accepted form adds a provider, and without an `api_key` this test needs
  // no keyring.
  auto form = [&](const std::string& name, const std::string& base_url, const nlohmann::json& list) {
    return nlohmann::json{{"name", name}, {"api_base_url", base_url}, {"models", list}};
  };
  const std::string url = "https://provider.example/v1";
  // Large beyond every bound yet well within what the bridge takes in one command.
  const std::string huge(512 << 10, 'x');
  // Each refusal names the field and the bound the page shows beside it.
  struct Case {
    std::string what;
    nlohmann::json input;
    nlohmann::json details;  // null: accepted
  };
  // Builds the expected `details` object. `index` is the model's place in the list and is left out
  // when negative, so the comparison also fails if the program reports an index where none
  // belongs.
  auto limit = [](const std::string& field, const std::string& rule, int bound, int index = -1) {
    nlohmann::json details = {{"field", field}, {"rule", rule}, {"bound", bound}};
    if (index >= 0) details["index"] = index;
    return details;
  };
  // The base URL has 27 bytes, so with the slash and 2048 - 27 = 2021 fill bytes it reaches 2049,
  // one too many, while 2020 reach exactly 2048. The name in the last case is 258 bytes with its
  // two spaces and is still accepted, so the spaces are trimmed before measuring. That case must
  // stay the only accepted one, as the provider counts further down rely on it.
  const std::vector<Case> cases = {
      {"a 512 KiB name", form(huge, url, models(1)), limit("name", "max_bytes", 256)},
      {"a 512 KiB base URL", form("p", url + "/" + huge, models(1)), limit("api_base_url", "max_bytes", 2048)},
      {"a 512 KiB model id", form("p", url, {{{"id", huge}, {"name", ""}}}), limit("model_id", "max_bytes", 512, 0)},
      {"a 512 KiB model name", form("p", url, {{{"id", "m"}, {"name", huge}}}),
       limit("model_name", "max_bytes", 256, 0)},
      {"a name over the bound", form(std::string(257, 'p'), url, models(1)), limit("name", "max_bytes", 256)},
      {"a base URL over the bound", form("p", url + "/" + std::string(2048 - url.size(), 'u'), models(1)),
       limit("api_base_url", "max_bytes", 2048)},
      {"a model id over the bound", form("p", url, models(1, 513)), limit("model_id", "max_bytes", 512, 0)},
      {"a model name over the bound", form("p", url, models(1, 8, 257)), limit("model_name", "max_bytes", 256, 0)},
      {"too many models", form("p", url, models(1001)), limit("models", "max_count", 1000)},
      {"a line break in a name", form("p\nq", url, models(1)), limit("name", "no_control_characters", 0)},
      {"a control character in a model id",
       form("p", url, {{{"id", "m"}, {"name", ""}}, {{"id", "m\x07x"}, {"name", ""}}}),
       limit("model_id", "no_control_characters", 0, 1)},
      {"a control character in a model name", form("p", url, {{{"id", "m"}, {"name", "a\u0085b"}}}),
       limit("model_name", "no_control_characters", 0, 0)},
      {"everything at its bound",
       form(" " + std::string(256, 'p') + " ", url + "/" + std::string(2047 - url.size(), 'u'), models(1000, 512, 256)),
       nullptr},
  };
  for (const auto& c : cases) {
    // Taken anew for each case; an unchanged size afterwards shows that the refused form was not
    // stored.
    const auto size_before = fs::file_size(settings);
    auto answer = app.call("save_byok_provider", {{"input", c.input}});
    if (c.details.is_null()) {
      EXPECT_EQ(answer.status, 200) << c.what << " " << answer.body.substr(0, 300);
      continue;
    }
    EXPECT_EQ(answer.json()["code"], "417001") << c.what << " " << answer.body.substr(0, 300);
    EXPECT_EQ(answer.json()["details"], c.details) << c.what << " " << answer.body.substr(0, 300);
    EXPECT_EQ(fs::file_size(settings), size_before) << c.what;
  }

  // Keys: at the bound one reaches the provider; beyond it nothing is sent.
  auto listed = [&](const std::string& key) {
    // Sends the key in the form itself without saving it, so its length is checked on this path as
    // well.
    return app.call("list_byok_models", {{"input", {{"api_base_url", provider.base_url()}, {"api_key", key}}}});
  };
  EXPECT_EQ(listed(std::string(8192, 'k')).status, 200);
  EXPECT_EQ(provider.requests().size(), 1u);
  EXPECT_EQ(listed(std::string(8193, 'k')).json()["details"], limit("api_key", "max_bytes", 8192));
  EXPECT_EQ(listed(huge).json()["code"], "417001");
  auto tested = app.call(
      "test_byok_connection",
      {{"input", {{"api_base_url", provider.base_url()}, {"api_key", huge}, {"model", {{"id", "m"}, {"name", ""}}}}}});
  EXPECT_EQ(tested.json()["code"], "417001");
  // Still the single request from the key at its bound: neither the two refused listings nor the
  // refused test reached the provider.
  EXPECT_EQ(provider.requests().size(), 1u);

  // At most 100 providers (two built in, one saved above) and 5,000 models over all of them; a
  // save that does not add to a count is still taken at the bound.
  for (int i = 0; i < 97; ++i)
    ASSERT_EQ(app.call("save_byok_provider", {{"input", form("p", url, models(1))}}).status, 200);
  // 2 built in + 1 at its bound + 97 from the loop = 100, so this one would be number 101.
  EXPECT_EQ(app.call("save_byok_provider", {{"input", form("p", url, models(1))}}).json()["details"],
            limit("providers", "max_count", 100));
  auto providers = app.call("get_ai_settings").json()["byok"]["providers"];
  // An assertion that ends the test, because the code below indexes into this list up to place 6.
  ASSERT_EQ(providers.size(), 100u);
  // 1,000 + 99 models now; three providers grown to 1,000 make 4,096, and one more may grow
  // to 905 models (5,000 in all) but not to 906.
  for (int i = 3; i < 6; ++i) {
    // With an existing `id` the save replaces that provider, so it passes although the provider
    // count is full. Places 3 to 5 come after the built-in ones and the one at its bound, and hold
    // one model each.
    auto edit = form("p", url, models(1000));
    edit["id"] = providers[i]["id"];
    ASSERT_EQ(app.call("save_byok_provider", {{"input", edit}}).status, 200);
  }
  auto edit = form("p", url, models(906));
  edit["id"] = providers[6]["id"];
  // The new list counts in place of the old one: 4,096 - 1 + 906 = 5,001 is refused, while 905
  // below gives exactly 5,000.
  EXPECT_EQ(app.call("save_byok_provider", {{"input", edit}}).json()["details"],
            limit("models", "max_count_in_all", 5000));
  edit["models"] = models(905);
  EXPECT_EQ(app.call("save_byok_provider", {{"input", edit}}).status, 200);

  const auto size = fs::file_size(settings);
  std::printf("settings.json holds %ju bytes with 100 providers and 5,000 models\n", static_cast<std::uintmax_t>(size));
  // 4 MiB, with both the provider count and the overall model count at their bounds.
  EXPECT_LT(size, 4u << 20);
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace brevo::blackbox
