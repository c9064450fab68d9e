#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai_content/byok/base_url.h"
#include "ai_content/byok/byok_error.h"
#include "ai_content/byok/byok_json.h"
#include "ai_content/byok/chat_protocol.h"
#include "ai_content/byok/provider_input.h"

namespace brevo::byok {
namespace {

using enum ByokError::Kind;
using settings::OutputTokenParameter;
using settings::ReasoningEffort;

TEST(ByokErrors, CodesFollowTheVariantsAndTheTextIsTheMessageAlone) {
  int position = 1;
  for (const auto& row : ByokError::cases()) {
    ByokError error(row.kind);
    EXPECT_EQ(error.code(), "417" + std::string(position < 10 ? "00" : "0") + std::to_string(position));
    EXPECT_EQ(error.message(), row.message);
    ++position;
  }
  EXPECT_EQ(position, 17);
  EXPECT_EQ(ByokError(Credentials).name(), "Credentials");
  EXPECT_EQ(ByokError(Timeout).message(), "AI 服务请求超时，请稍后手动重试");
}

TEST(BaseUrl, NormalFormDropsDefaultPortCaseAndTrailingSlashes) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  for (const Case& c : {
           Case{"  https://API.Example.COM:443/v1//  ", "https://api.example.com/v1"},
           Case{"https://api.example.com:8443", "https://api.example.com:8443"},
           Case{"HTTPS://api.example.com/", "https://api.example.com"},
           Case{"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1"},
           Case{"http://127.10.0.3/v1", "http://127.10.0.3/v1"},
           Case{"http://localhost:11434/v1", "http://localhost:11434/v1"},
           Case{"http://[::1]:9000", "http://[::1]:9000"},
       }) {
    auto normalized = normalize_api_base_url(c.input);
    ASSERT_TRUE(normalized) << c.input;
    EXPECT_EQ(*normalized, c.expected) << c.input;
  }
}

TEST(BaseUrl, RefusedForms) {
  for (std::string_view input : {
           "https://api.example.com/v1/chat/completions",
           "https://api.example.com/v1/chat/completions/",
           "https://user@api.example.com/v1",
           "https://user:secret@api.example.com/v1",
           "https://api.example.com/v1?x=1",
           "https://api.example.com/v1#frag",
           "https://api.example.com/v1?",
           "ftp://api.example.com/v1",
           "api.example.com/v1",
           "https://api.example.com/%7Bmodel%7D",
           "https://api.example.com/{model}",
           "https://api.example.com/v\t1",
           "https://api.example.com/a\\b",
           "",
           // Plain http sends the key in the clear: only this machine may be reached that way.
           "http://api.example.com/v1",
           "http://192.168.1.10:8080/v1",
           "http://128.0.0.1/v1",
           "http://localhost.example.com/v1",
       }) {
    auto normalized = normalize_api_base_url(input);
    EXPECT_FALSE(normalized) << input << " became " << normalized.value_or("");
    if (!normalized) {
      EXPECT_EQ(normalized.error(), InvalidConfig) << input;
    }
  }
}

SaveByokProviderInput valid_form() {
  SaveByokProviderInput input;
  input.name = "  My provider ";
  input.api_base_url = "https://api.example.com/v1/";
  input.models = {{"model-a", "  Model A "}, {"model-b", ""}};
  return input;
}

TEST(ProviderInput, NewProviderIsTrimmedNamedAndGetsAFreshId) {
  auto first = normalize_provider_input(valid_form(), nullptr);
  auto second = normalize_provider_input(valid_form(), nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->name, "My provider");
  EXPECT_EQ(first->api_base_url, "https://api.example.com/v1");
  EXPECT_EQ(first->models[0].name, "Model A");
  EXPECT_EQ(first->models[1].name, "model-b");  // an empty name becomes the id
  EXPECT_EQ(first->id.size(), 36u);
  EXPECT_EQ(first->id[14], '7');
  EXPECT_NE(first->id, second->id);
  EXPECT_FALSE(first->is_builtin);
  EXPECT_FALSE(first->credential_ref);
}

TEST(ProviderInput, EditKeepsIdentityOriginAndKeyReference) {
  ProviderConfig existing;
  existing.id = "kept-id";
  existing.preset_id = "deepseek";
  existing.is_builtin = true;
  existing.credential_ref = "ref-1";
  auto edited = normalize_provider_input(valid_form(), &existing);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->id, "kept-id");
  EXPECT_EQ(edited->preset_id, "deepseek");
  EXPECT_TRUE(edited->is_builtin);
  EXPECT_EQ(edited->credential_ref, "ref-1");

  SaveByokProviderInput other_preset = valid_form();
  other_preset.preset_id = "openai";
  EXPECT_EQ(normalize_provider_input(other_preset, &existing).error(), InvalidConfig);
}

TEST(ProviderInput, RefusedForms) {
  struct Case {
    std::string_view what;
    void (*change)(SaveByokProviderInput&);
  };
  for (const Case& c : {
           Case{"blank name", [](SaveByokProviderInput& i) { i.name = " \u3000 "; }},
           Case{"no models", [](SaveByokProviderInput& i) { i.models.clear(); }},
           Case{"model id with a space in front", [](SaveByokProviderInput& i) { i.models[0].id = " model-a"; }},
           Case{"blank model id", [](SaveByokProviderInput& i) { i.models[0].id = "  "; }},
           Case{"repeated model id", [](SaveByokProviderInput& i) { i.models[1].id = "model-a"; }},
           Case{"output limit 0", [](SaveByokProviderInput& i) { i.config.max_output_tokens = 0; }},
           Case{"blank key", [](SaveByokProviderInput& i) { i.api_key = "   "; }},
           Case{"key with a line break", [](SaveByokProviderInput& i) { i.api_key = "sk-1\nX-Other: 1"; }},
           Case{"unknown preset", [](SaveByokProviderInput& i) { i.preset_id = "elsewhere"; }},
           Case{"endpoint URL", [](SaveByokProviderInput& i) { i.api_base_url += "chat/completions"; }},
       }) {
    SaveByokProviderInput input = valid_form();
    c.change(input);
    auto normalized = normalize_provider_input(input, nullptr);
    ASSERT_FALSE(normalized) << c.what;
    EXPECT_EQ(normalized.error(), InvalidConfig) << c.what;
  }
  SaveByokProviderInput spaced_key = valid_form();
  spaced_key.api_key = " sk-with-spaces ";
  EXPECT_TRUE(normalize_provider_input(spaced_key, nullptr));
}

TEST(DefaultModel, StaysOnlyWhileItNamesSomethingThatExists) {
  AiSettings ai;
  ProviderConfig provider;
  provider.id = "p1";
  provider.models = {{"m1", "m1"}};
  ai.byok.providers = {provider};
  struct Case {
    ModelSelection selection;
    bool kept;
  };
  for (const Case& c : {
           Case{{"velmorante", "deepseek-pro"}, true},
           Case{{"velmorante", "deepseek-flash"}, true},
           Case{{"velmorante", "m1"}, false},
           Case{{"p1", "m1"}, true},
           Case{{"p1", "M1"}, false},
           Case{{"p1", "m1 "}, false},
           Case{{"p2", "m1"}, false},
       }) {
    AiSettings copy = ai;
    copy.default_model = c.selection;
    retain_valid_default_model(copy);
    EXPECT_EQ(copy.default_model.has_value(), c.kept) << c.selection.provider_id << "/" << c.selection.model_id;
  }
}

TEST(ChatBody, MembersSortedLimitUnderItsFieldAndEffortOnlyWhenChosen) {
  settings::ProviderRequestConfig config;
  std::vector<ChatMessage> messages{{ChatRole::User, "hi \"you\""}, {ChatRole::Assistant, "ok"}};
  EXPECT_EQ(*build_chat_completion_body("sys", messages, "m", config),
            R"({"messages":[{"content":"sys","role":"system"},{"content":"hi \"you\"","role":"user"},)"
            R"({"content":"ok","role":"assistant"}],"model":"m","stream":true})");

  config.max_output_tokens = 4096;
  config.output_token_parameter = OutputTokenParameter::MaxTokens;
  config.reasoning_effort = ReasoningEffort::Xhigh;
  EXPECT_EQ(*build_chat_completion_body("s", {}, "m", config),
            R"({"max_tokens":4096,"messages":[{"content":"s","role":"system"}],"model":"m",)"
            R"("reasoning_effort":"xhigh","stream":true})");

  config.output_token_parameter = OutputTokenParameter::MaxCompletionTokens;
  config.reasoning_effort = ReasoningEffort::None;
  auto body = nlohmann::json::parse(*build_chat_completion_body("s", {}, "m", config));
  EXPECT_EQ(body["max_completion_tokens"], 4096);
  EXPECT_EQ(body["reasoning_effort"], "none");
  EXPECT_FALSE(body.contains("max_tokens"));

  EXPECT_EQ(build_chat_completion_body("s", {{ChatRole::User, "\xff"}}, "m", {}).error(), Protocol);
}

TEST(ChatReply, FinishReasonsAndContentForms) {
  struct Case {
    std::string_view body;
    std::expected<std::string, ByokError> content;
  };
  for (const Case& c : {
           Case{R"({"choices":[{"message":{"content":"hello"},"finish_reason":"stop"}]})", "hello"},
           Case{R"({"choices":[{"message":{"content":null,"refusal":"no"},"finish_reason":null}]})", "no"},
           Case{R"({"choices":[{"message":{"content":""},"finish_reason":""}]})", ""},
           Case{R"({"choices":[{"message":{"content":"cut"},"finish_reason":"length"}]})",
                std::unexpected(OutputTruncated)},
           Case{R"({"choices":[{"message":{"content":"x"},"finish_reason":"content_filter"}]})",
                std::unexpected(InvalidOutput)},
           Case{R"({"choices":[{"message":{"content":"x"},"finish_reason":"aborted"}]})", std::unexpected(Network)},
           Case{R"({"choices":[{"message":{"content":"x"},"finish_reason":"insufficient_system_resource"}]})",
                std::unexpected(Network)},
           Case{R"({"choices":[]})", std::unexpected(Protocol)},
           Case{R"({"choices":[{"finish_reason":"stop"}]})", std::unexpected(Protocol)},
           Case{R"({"choices":[{"message":{"content":7}}]})", std::unexpected(Protocol)},
           Case{"not json", std::unexpected(Protocol)},
       }) {
    auto reply = parse_chat_completion_response(c.body, "asked", "p", "Provider");
    if (c.content) {
      ASSERT_TRUE(reply) << c.body;
      EXPECT_EQ(reply->content, *c.content) << c.body;
      EXPECT_EQ(reply->provider_id, "p");
      EXPECT_EQ(reply->provider_name, "Provider");
    } else {
      ASSERT_FALSE(reply) << c.body;
      EXPECT_EQ(reply.error(), c.content.error()) << c.body;
    }
  }
  auto blank_model =
      parse_chat_completion_response(R"({"model":"  ","choices":[{"message":{"content":"a"}}]})", "asked", "p", "P");
  EXPECT_EQ(blank_model->model, "asked");
  auto spaced_model =
      parse_chat_completion_response(R"({"model":" m1 ","choices":[{"message":{"content":"a"}}]})", "asked", "p", "P");
  EXPECT_EQ(spaced_model->model, " m1 ");
}

TEST(ModelsReply, TrimmedUniqueAndSortedByBytes) {
  auto models = parse_models_response(R"({"data":[{"id":"b"},{"id":" a "},{"id":"a"},{"id":""},{"id":"B"}]})");
  ASSERT_TRUE(models);
  std::vector<std::string> ids;
  for (const auto& m : *models) {
    ids.push_back(m.id);
    EXPECT_EQ(m.name, m.id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_TRUE(parse_models_response(R"({"data":[]})")->empty());
  EXPECT_EQ(parse_models_response(R"({"object":"list"})").error(), Protocol);
  EXPECT_EQ(parse_models_response(R"({"data":[{"name":"x"}]})").error(), Protocol);
}

TEST(CommandArguments, RecordsRefuseUnknownKeysAndTakeDefaults) {
  auto minimal = read_save_provider_input(
      nlohmann::json::parse(R"({"name":"n","api_base_url":"https://x","models":[{"id":"m","name":""}]})"));
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->id);
  EXPECT_EQ(minimal->config, settings::ProviderRequestConfig{});

  struct Case {
    std::string_view json;
    std::string_view message;
  };
  for (const Case& c : {
           Case{R"({"name":"n","api_base_url":"u","models":[],"config":null})",
                "invalid type: null, expected struct ProviderRequestConfig"},
           Case{R"({"name":"n","api_base_url":"u","models":[],"temperature":1})", "unknown field `temperature`"},
           Case{R"({"name":"n","api_base_url":"u","models":[],"config":{"temperature":1}})",
                "unknown field `temperature`"},
           Case{R"({"name":"n","models":[]})", "missing field `api_base_url`"},
           Case{R"({"name":"n","api_base_url":"u","models":[],"config":{"max_output_tokens":-1}})", "-1"},
           Case{R"({"name":"n","api_base_url":"u","models":[],"config":{"reasoning_effort":"High"}})", "High"},
       }) {
    auto read = read_save_provider_input(nlohmann::json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_NE(read.error().find(c.message), std::string::npos) << read.error();
    EXPECT_EQ(read.error().find(" at line "), std::string::npos) << read.error();
  }
  EXPECT_TRUE(read_model_selection_arg(nlohmann::json::parse(R"({"provider_id":"p","model_id":"m","x":1})")));
  EXPECT_FALSE(read_list_models_input(nlohmann::json::parse(R"({"api_base_url":"u","model":"m"})")));
}

}  // namespace
}  // namespace brevo::byok
