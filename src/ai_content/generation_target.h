#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "ai_content/ai_content_error.h"

namespace brevo::ai_content {

// The reserved provider id of the official service.
inline constexpr std::string_view kOfficialProviderId = "velmorante";

enum class OfficialModel { Flash, Pro };

std::string_view official_model_name(OfficialModel model);

struct ByokModel {
  std::string provider_id;
  std::string model_id;
};

// The validated choice a run works for.
using GenerationTarget = std::variant<OfficialModel, ByokModel>;

// The front end's choice of provider and model, as it arrives.
struct GenerationSelection {
  std::string provider_id;
  std::string model_id;
};

std::expected<GenerationSelection, std::string> read_generation_selection(const nlohmann::json& value);

// InvalidSelection for an unknown official model or an empty user provider or model id.
std::expected<GenerationTarget, AiContentError> validate_selection(const GenerationSelection& selection);

// (provider text, model text): what names the generation in the plan and the logs.
std::pair<std::string, std::string> resolve_model_selection(const GenerationTarget& target);

}  // namespace brevo::ai_content
