/*
 * Turns the front end's choice of provider and model into a target that a run can use, and back
 * into the text that names it. A raw JSON argument is first read into two strings, then checked
 * and split on the reserved official id: that id allows two fixed models, while other providers
 * keep their ids as given.
 */
#include "ai_content/generation_target.h"

#include <utility>

#include "base/json/record_reading.h"
#include "settings/ai/ai_settings_codec.h"

namespace brevo::ai_content {

std::string_view official_model_name(OfficialModel model) {
  // validate_selection compares with these same two texts, so a change here must be made there
  // too.
  return model == OfficialModel::Pro ? "deepseek-pro" : "deepseek-flash";
}

std::expected<GenerationSelection, std::string> read_generation_selection(const nlohmann::json& value) {
  auto read = read_whole_record<GenerationSelection>(value.dump(), [](JsonCursor& c) {
    settings::ModelSelection chosen = settings::read_model_selection(c);
    return GenerationSelection{std::move(chosen.provider_id), std::move(chosen.model_id)};
  });
  if (!read) {
    // Positions in a re-serialised argument mean nothing to the caller.
    std::string message = std::move(read.error());
    if (auto at = message.rfind(" at line "); at != std::string::npos) message.resize(at);
    return std::unexpected(std::move(message));
  }
  return read;
}

std::expected<GenerationTarget, AiContentError> validate_selection(const GenerationSelection& selection) {
  if (selection.provider_id == kOfficialProviderId) {
    if (selection.model_id == "deepseek-pro") return OfficialModel::Pro;
    if (selection.model_id == "deepseek-flash") return OfficialModel::Flash;
    return std::unexpected(AiContentError::Kind::InvalidSelection);
  }
  if (selection.provider_id.empty() || selection.model_id.empty()) {
    return std::unexpected(AiContentError::Kind::InvalidSelection);
  }
  return ByokModel{selection.provider_id, selection.model_id};
}

std::pair<std::string, std::string> resolve_model_selection(const GenerationTarget& target) {
  if (const auto* official = std::get_if<OfficialModel>(&target)) {
    return {std::string(kOfficialProviderId), std::string(official_model_name(*official))};
  }
  const auto& byok = std::get<ByokModel>(target);
  return {byok.provider_id, byok.model_id};
}

}  // namespace brevo::ai_content
