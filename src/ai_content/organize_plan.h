#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai_content/ai_content_error.h"
#include "ai_content/generation_types.h"
#include "history/records.h"

namespace brevo::ai_content {

// Texts at or under this weight are organised in one round.
inline constexpr std::uint64_t kSinglePassWeight = 8000;
// Heavier sources are refused.
inline constexpr std::uint64_t kMaxSourceWeight = 30000;
// A section batch may weigh this much (a single heavier line makes a batch of its own).
inline constexpr std::uint64_t kBatchWeight = 4000;
// A source line grows by merging while it weighs at most this much.
inline constexpr std::uint64_t kMergeWeight = 349;

// Characters minus half the ASCII bytes (rounded down): a Chinese character weighs 1, an ASCII
// character about one half.
std::uint64_t text_weight(std::string_view text);
// The weight of the lines joined by single line feeds.
std::uint64_t text_weight(const std::vector<std::string>& lines);

// One line per run of neighbouring segments of one speaker ("speaker: text"); EmptySource or
// InputTooLong when the lines cannot be organised.
std::expected<std::vector<std::string>, AiContentError> build_source_lines(
    const std::vector<history::TranscriptSegment>& segments, std::string_view speaker_label);

// Fills {{name}} placeholders; unknown names and an unclosed "{{" stay as written, and values
// are never scanned again.
std::string render_prompt_template(std::string_view tmpl,
                                   const std::vector<std::pair<std::string_view, std::string>>& values);

// Lines first..last (1-based, inclusive), each as "[S<i>] line", joined by line feeds.
std::string number_source_lines(const std::vector<std::string>& lines, std::size_t first, std::size_t last);

struct PlanSection {
  std::string title;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const PlanSection&, const PlanSection&) = default;
};

struct SectionBatch {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const SectionBatch&, const SectionBatch&) = default;
};

// The state of one organize run; kept by a failed run so the next run resumes its next round.
struct OrganizePlan {
  std::vector<std::string> lines;
  std::string provider;
  std::string model;
  std::string description;
  std::vector<ChatCompletionOutput> outputs;
  std::optional<std::string> outline;
  std::vector<PlanSection> sections;
  std::vector<SectionBatch> batches;
  bool single_pass = false;
};

OrganizePlan new_organize_plan(std::vector<std::string> lines, std::string provider, std::string model,
                               std::string description);

struct OrganizeRequest {
  OrganizeProgress progress;
  std::vector<ChatMessage> messages;
  RoundEffort effort = RoundEffort::Low;
};

// The next round, or nothing when the plan is complete.
std::optional<OrganizeRequest> next_organize_request(const OrganizePlan& plan);

// Takes a round's reply; a bad outline leaves the plan unchanged and answers InvalidOutput.
std::expected<void, AiContentError> accept_organize_output(OrganizePlan& plan, ChatCompletionOutput output);

// The batches of lines 1..n under the accepted sections (exposed for tests).
std::vector<SectionBatch> compute_batches(const std::vector<std::string>& lines,
                                          const std::vector<PlanSection>& sections);

std::vector<std::string> build_section_topics(const std::vector<PlanSection>& sections, const SectionBatch& batch);

// The outputs' contents joined by two line feeds.
std::string join_section_outputs(const OrganizePlan& plan);

struct FinishedDocument {
  std::string markdown;
  std::string model;
  std::optional<std::string> provider_id;
  std::optional<std::string> provider_name;
};

std::expected<FinishedDocument, AiContentError> finish_organize(const OrganizePlan& plan);

}  // namespace brevo::ai_content
