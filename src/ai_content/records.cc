/*
 * Turns the generation records into text and JSON. The ordered JSON type keeps keys as inserted,
 * so the order of the assignments is the order of the output. The state converter builds on the
 * converters for results and progress.
 */
#include "ai_content/records.h"

#include <fmt/format.h>

namespace brevo::ai_content {

// These words are also what the result repository stores and matches when reading a row back, so
// changing one makes existing rows unreadable.
std::string_view provider_text(ResultProvider provider) {
  return provider == ResultProvider::Official ? "official" : "byok";
}

std::string debug_progress(const OrganizeProgress& progress) {
  switch (progress.stage) {
    case OrganizeProgress::Stage::Organizing:
      return "Organizing";
    case OrganizeProgress::Stage::Outlining:
      return "Outlining";
    case OrganizeProgress::Stage::Section:
      break;
  }
  // Doubled braces print as single ones: index 2 of 5 gives "Section { index: 2, total: 5 }".
  return fmt::format("Section {{ index: {}, total: {} }}", progress.index, progress.total);
}

namespace {

// A missing value becomes an explicit null, so the key is still present.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json to_json(const AiResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["task_id"] = result.task_id;
  out["markdown"] = result.markdown;
  out["provider"] = provider_text(result.provider);
  out["model"] = result.model;
  out["byok_provider_id"] = optional_text(result.byok_provider_id);
  out["byok_provider_name"] = optional_text(result.byok_provider_name);
  out["generated_at_ms"] = result.generated_at_ms;
  return out;
}

// index and total are written for the section stage alone; a consumer must not expect them in the
// other two.
nlohmann::ordered_json to_json(const OrganizeProgress& progress) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  switch (progress.stage) {
    case OrganizeProgress::Stage::Organizing:
      out["stage"] = "organizing";
      break;
    case OrganizeProgress::Stage::Outlining:
      out["stage"] = "outlining";
      break;
    case OrganizeProgress::Stage::Section:
      out["stage"] = "section";
      out["index"] = progress.index;
      out["total"] = progress.total;
      break;
  }
  return out;
}

// All six keys are written whatever the state, with null for what is absent, so a reader need not
// tell a missing key from an empty one.
nlohmann::ordered_json to_json(const AiContentState& state) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["current_result"] = state.current_result ? to_json(*state.current_result) : nlohmann::ordered_json(nullptr);
  out["is_generating"] = state.is_generating;
  // An empty draft or reasoning reads as nothing to show.
  out["draft"] = state.draft && !state.draft->empty() ? nlohmann::ordered_json(*state.draft) : nullptr;
  out["thinking"] = state.thinking && !state.thinking->empty() ? nlohmann::ordered_json(*state.thinking) : nullptr;
  out["progress"] = state.progress ? to_json(*state.progress) : nlohmann::ordered_json(nullptr);
  // Just the code and the message of the error record go out.
  if (state.error) {
    nlohmann::ordered_json error = nlohmann::ordered_json::object();
    error["code"] = state.error->code;
    error["message"] = state.error->message;
    out["error"] = std::move(error);
  } else {
    out["error"] = nullptr;
  }
  return out;
}

}  // namespace brevo::ai_content
