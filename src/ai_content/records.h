#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ai_content/ai_content_error.h"
#include "ai_content/generation_types.h"

namespace brevo::ai_content {

enum class ResultProvider { Official, Byok };

// The latest finished document of a transcript, one row per transcript.
struct AiResult {
  std::string task_id;
  std::string markdown;
  ResultProvider provider = ResultProvider::Byok;
  std::string model;
  std::optional<std::string> byok_provider_id;
  std::optional<std::string> byok_provider_name;
  std::uint64_t generated_at_ms = 0;
  friend bool operator==(const AiResult&, const AiResult&) = default;
};

std::string_view provider_text(ResultProvider provider);

// The growing draft and reasoning of a running generation, shared by the run, its sink and the
// state query. The lock is held only to copy or append.
struct LiveGeneration {
  std::mutex lock;
  std::optional<OrganizeProgress> progress;
  std::string draft;
  std::string thinking;
  bool draft_hidden = false;  // the outline round's reply is JSON, not document
  bool content_started = false;
};

// What both commands answer.
struct AiContentState {
  std::optional<AiResult> current_result;
  bool is_generating = false;
  std::optional<std::string> draft;
  std::optional<std::string> thinking;
  std::optional<OrganizeProgress> progress;
  std::optional<ErrorRecord> error;
};

nlohmann::ordered_json to_json(const AiResult& result);
nlohmann::ordered_json to_json(const OrganizeProgress& progress);
nlohmann::ordered_json to_json(const AiContentState& state);

}  // namespace brevo::ai_content
