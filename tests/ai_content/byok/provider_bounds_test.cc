#include <gtest/gtest.h>

#include <functional>

#include "ai_content/byok/provider_input.h"
#include "base/error/app_error.h"

namespace brevo::byok {
namespace {

using enum ByokError::Kind;

const std::string kLongUrl = "https://gateway.example/v1/" + std::string(3019 - 27, 'g');

// A provider as a settings file from before the bounds may hold it: 1,200 models (one id of 600
// bytes, one name of 300), a 300-byte name with a control character, a 3,019-byte base URL.
ProviderConfig old_provider() {
  ProviderConfig p;
  p.id = "0190a8e4-5c2b-7d3e-9f10-aabbccddeeff";
  p.name = "Old \x01" + std::string(295, 'n');
  p.api_base_url = kLongUrl;
  for (int i = 0; i < 1200; ++i) p.models.push_back({"m" + std::to_string(i), "m" + std::to_string(i)});
  p.models[5].id = std::string(600, 'i');
  p.models[5].name = p.models[5].id;
  p.models[7].name = std::string(300, 'N');
  p.credential_ref = "ref-1";
  return p;
}

// The form the page sends for a stored provider it shows unchanged.
SaveByokProviderInput form_of(const ProviderConfig& p) {
  SaveByokProviderInput input;
  input.id = p.id;
  input.name = p.name;
  input.api_base_url = p.api_base_url;
  for (const auto& m : p.models) input.models.push_back({m.id, m.name});
  input.config = p.config;
  return input;
}

FieldLimit limit(std::string_view field, std::string_view rule, std::uint64_t bound,
                 std::optional<std::size_t> index = std::nullopt) {
  return {field, rule, bound, index};
}

// A stored value beyond a bound stays while the user leaves it as it is; a new or changed value
// is held to the bound, and the refusal names the field, its row and the bound.
TEST(ProviderBounds, AStoredValueBeyondABoundIsKeptAndNoValueMayGrowBeyondOne) {
  using namespace limit_field;
  using namespace limit_rule;
  const ProviderConfig stored = old_provider();
  struct Case {
    std::string_view what;
    std::function<void(SaveByokProviderInput&)> change;
    bool is_new = false;
    std::optional<FieldLimit> refused;  // nothing: accepted
  };
  const std::vector<Case> cases = {
      {"only the output limit", [](auto& i) { i.config.max_output_tokens = 4096; }},
      {"the same with spaces around the name and the address",
       [](auto& i) {
         i.name = "  " + i.name + " ";
         i.api_base_url = " " + i.api_base_url + " ";
       }},
      {"fewer models, still beyond the bound", [](auto& i) { i.models.resize(1000 + 1); }},
      {"a model replaced by another, same count",
       [](auto& i) {
         i.models[0] = {"new-model", ""};
       }},
      {"one model more",
       [](auto& i) {
         i.models.push_back({"m-extra", ""});
       },
       false, limit(kModels, kMaxCount, 1000)},
      {"another long name", [](auto& i) { i.name = std::string(300, 'x'); }, false, limit(kName, kMaxBytes, 256)},
      {"a short name that keeps the control character", [](auto& i) { i.name = "Old \x01 one"; }, false,
       limit(kName, kNoControlCharacters, 0)},
      {"another long address", [](auto& i) { i.api_base_url = kLongUrl + "x"; }, false,
       limit(kApiBaseUrl, kMaxBytes, 2048)},
      {"a new long model id", [](auto& i) { i.models[9].id = std::string(513, 'j'); }, false,
       limit(kModelId, kMaxBytes, 512, 9)},
      {"a control character in a new model id", [](auto& i) { i.models[3].id = "m\x7f"; }, false,
       limit(kModelId, kNoControlCharacters, 0, 3)},
      {"the long model name changed", [](auto& i) { i.models[7].name = std::string(301, 'N'); }, false,
       limit(kModelName, kMaxBytes, 256, 7)},
      {"a long name given to a model that had a short one", [](auto& i) { i.models[8].name = std::string(257, 'N'); },
       false, limit(kModelName, kMaxBytes, 256, 8)},
      {"a key beyond its bound", [](auto& i) { i.api_key = std::string(8193, 'k'); }, false,
       limit(kApiKey, kMaxBytes, 8192)},
      {"the same values as a new provider", [](auto&) {}, true, limit(kName, kMaxBytes, 256)},
      {"a new provider with 1,001 models",
       [](auto& i) {
         i.name = "p";
         i.api_base_url = "https://p.example/v1";
         i.models.resize(1001);
         for (std::size_t n = 0; n < i.models.size(); ++n) i.models[n] = {"m" + std::to_string(n), ""};
       },
       true, limit(kModels, kMaxCount, 1000)},
  };
  for (const Case& c : cases) {
    SaveByokProviderInput input = form_of(stored);
    c.change(input);
    auto saved = normalize_provider_input(input, c.is_new ? nullptr : &stored);
    if (!c.refused) {
      ASSERT_TRUE(saved) << c.what << ": " << ::testing::PrintToString(saved.error());
      EXPECT_EQ(saved->name, stored.name) << c.what;
      EXPECT_EQ(saved->api_base_url, stored.api_base_url) << c.what;
      EXPECT_EQ(saved->models.size(), input.models.size()) << c.what;
      continue;
    }
    ASSERT_FALSE(saved) << c.what;
    EXPECT_EQ(saved.error(), ByokError::beyond(*c.refused)) << c.what;
    EXPECT_EQ(saved.error().code(), "417001") << c.what;
  }
}

TEST(ProviderBounds, TotalsMayNotGrowBeyondTheirBoundsButMayStayThere) {
  auto provider = [](std::string id, std::size_t models) {
    ProviderConfig p;
    p.id = std::move(id);
    for (std::size_t i = 0; i < models; ++i) p.models.push_back({"m" + std::to_string(i), ""});
    return p;
  };
  std::vector<ProviderConfig> full;
  for (int i = 0; i < 100; ++i) full.push_back(provider("p" + std::to_string(i), 50));  // 5,000 models
  EXPECT_EQ(check_provider_totals(full, nullptr, provider("new", 1)).error(),
            ByokError::beyond({limit_field::kProviders, limit_rule::kMaxCount, 100}));
  EXPECT_EQ(check_provider_totals(full, &full[0], provider("p0", 51)).error(),
            ByokError::beyond({limit_field::kModels, limit_rule::kMaxCountInAll, 5000}));
  EXPECT_TRUE(check_provider_totals(full, &full[0], provider("p0", 50)));
  full.push_back(provider("p100", 200));  // a file already beyond both
  EXPECT_TRUE(check_provider_totals(full, &full[100], provider("p100", 150)));
}

// The page reads the field and the bound from the refusal's record; other errors keep theirs.
TEST(ProviderBounds, TheRefusalRecordCarriesTheFieldAndTheBound) {
  auto record = AppError(ByokError::beyond({limit_field::kModelId, limit_rule::kMaxBytes, 512, 3})).to_json();
  EXPECT_EQ(record.dump(), R"({"code":"417001","message":"AI 服务配置无效，请检查地址和模型参数",)"
                           R"("details":{"field":"model_id","rule":"max_bytes","bound":512,"index":3}})");
  EXPECT_EQ(AppError(ByokError(InvalidConfig)).to_json().dump(),
            R"({"code":"417001","message":"AI 服务配置无效，请检查地址和模型参数"})");
}

}  // namespace
}  // namespace brevo::byok
