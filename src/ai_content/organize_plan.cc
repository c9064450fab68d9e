/*
 * Turns transcript segments into weighted source lines and steers the model rounds that organise
 * them. build_source_lines feeds new_organize_plan; then next_organize_request and
 * accept_organize_output alternate until no request comes back, and finish_organize joins the
 * replies. A light source takes one round, while a heavier one gets an outline round whose
 * sections guide how the lines are cut into batches, then one round per batch. OrganizePlan holds
 * the state between calls: the next round follows from whether the outline is set and how many
 * outputs are stored.
 */
#include "ai_content/organize_plan.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ai_content/organize_prompts.h"
#include "base/json/bounded_json.h"
#include "base/text/utf8.h"

namespace brevo::ai_content {

namespace {

using enum AiContentError::Kind;

// Decides whether merged pieces need a space between them. Besides ideographs the ranges take in
// kana, CJK punctuation and full-width forms; Hangul syllables fall outside, so Korean pieces are
// joined with a space.
bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x2FFFF);
}

// Empty text gives 0, which is_cjk counts as not CJK.
char32_t first_char(std::string_view text) { return text.empty() ? 0 : text::decode_utf8(text, 0).value; }

char32_t last_char(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t at = text.size() - 1;
  // Back over continuation bytes to the start of the last character (at most three).
  for (int step = 0; step < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++step) --at;
  return text::decode_utf8(text, at).value;
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += separator;
    out += lines[i];
  }
  return out;
}

// The speaker stays apart from the text until merging is done, so neighbours can be compared by
// speaker and the merge weight leaves the "speaker: " prefix out.
struct Entry {
  std::optional<std::string> speaker;
  std::string text;
};

// A name wins over the number; without one, label "Speaker" and number 2 give "Speaker 2". Merging
// compares these strings, so two numbers that share a name count as one speaker.
std::optional<std::string> speaker_of(const history::TranscriptSegment& segment, std::string_view label) {
  if (!segment.speaker) return std::nullopt;
  if (segment.speaker_name) return *segment.speaker_name;
  return std::string(label) + " " + std::to_string(static_cast<unsigned>(*segment.speaker));
}

// k counts from 1, as shown to the model, and must not exceed the number of batches.
std::string section_prompt(const OrganizePlan& plan, std::size_t k) {
  const SectionBatch& batch = plan.batches[k - 1];
  return render_prompt_template(prompts::kSection,
                                {{"k", std::to_string(k)},
                                 {"start", std::to_string(batch.start)},
                                 {"end", std::to_string(batch.end)},
                                 {"text", number_source_lines(plan.lines, batch.start, batch.end)},
                                 {"topics", join_lines(build_section_topics(plan.sections, batch), "\n")}});
}

// The outline's usable sections, tiling 1..n; empty when none is usable.
std::vector<PlanSection> read_outline_sections(std::string_view content, std::uint64_t n) {
  // Taking the first "{" to the last "}" drops a code fence or prose that a model may put around
  // the JSON.
  auto open = content.find('{');
  auto close = content.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return {};
  // The outline is a model's output: a few dozen sections, read within bounds far above that.
  auto read =
      read_bounded_json(content.substr(open, close - open + 1), {.bounds = {.max_depth = 16, .max_items = 100'000}});
  if (!read) return {};
  const nlohmann::json value = std::move(read->value);

  struct Candidate {
    std::uint64_t start;
    std::uint64_t end;
    std::string title;
  };
  std::vector<Candidate> candidates;
  if (value.is_object()) {
    auto found = value.find("sections");
    if (found != value.end() && found->is_array()) {
      for (const auto& element : *found) {
        if (!element.is_object()) continue;
        auto start = element.find("start");
        auto end = element.find("end");
        auto title = element.find("title");
        if (start == element.end() || end == element.end() || title == element.end()) continue;
        // A malformed element is skipped on its own and the rest still count. Negative or
        // fractional numbers and numbers written as strings fail here.
        if (!start->is_number_unsigned() || !end->is_number_unsigned() || !title->is_string()) continue;
        std::string trimmed(text::trim_white_space(title->get_ref<const std::string&>()));
        if (trimmed.empty()) continue;
        candidates.push_back({start->get<std::uint64_t>(), end->get<std::uint64_t>(), std::move(trimmed)});
      }
    }
  }
  // The stable sort keeps the model's order among equal starts, so the one listed first claims the
  // lines first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.start < b.start; });

  // A section's own start only orders it: gaps close and overlaps are cut.
  std::vector<PlanSection> sections;
  // The next line not yet covered. With n = 10, candidates 1-3, 5-6 and 6-9 become 1-3, 4-6 and
  // 7-9, and the last is then stretched to 10.
  std::uint64_t expected = 1;
  for (auto& candidate : candidates) {
    if (expected > n) break;
    // Its lines already belong to earlier sections, so the candidate and its title are dropped.
    if (candidate.end < expected) continue;
    sections.push_back({std::move(candidate.title), expected, std::min(candidate.end, n)});
    expected = sections.back().end + 1;
  }
  if (!sections.empty()) sections.back().end = n;
  return sections;
}

}  // namespace

// Each ASCII byte is also one character, so the subtraction cannot go below zero. "abc" weighs 3 -
// 1 = 2, and a single ASCII letter weighs a full 1.
std::uint64_t text_weight(std::string_view text) {
  std::uint64_t ascii = 0;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) ++ascii;
  }
  return text::count_chars(text) - ascii / 2;
}

std::uint64_t text_weight(const std::vector<std::string>& lines) { return text_weight(join_lines(lines, "\n")); }

std::expected<std::vector<std::string>, AiContentError> build_source_lines(
    const std::vector<history::TranscriptSegment>& segments, std::string_view speaker_label) {
  std::vector<Entry> entries;
  for (const auto& segment : segments) {
    std::string_view text = text::trim_white_space(segment.text);
    if (text.empty()) continue;
    std::optional<std::string> speaker = speaker_of(segment, speaker_label);
    // The limit is tested on the text gathered so far, not on the merged result: an entry weighing
    // 349 still takes the next segment, however long, and is then closed. Two segments without a
    // speaker also compare equal and merge. Blank segments were skipped above, so they do not
    // break a run.
    if (!entries.empty() && entries.back().speaker == speaker && text_weight(entries.back().text) <= kMergeWeight) {
      std::string& previous = entries.back().text;
      // "hello" and "world" become "hello world"; with a CJK character on either side of the joint
      // nothing is inserted.
      if (!is_cjk(last_char(previous)) && !is_cjk(first_char(text))) previous += ' ';
      previous += text;
      continue;
    }
    entries.push_back({std::move(speaker), std::string(text)});
  }
  if (entries.empty()) return std::unexpected(EmptySource);

  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (auto& entry : entries) {
    lines.push_back(entry.speaker ? *entry.speaker + ": " + entry.text : std::move(entry.text));
  }
  // Measured on the finished lines, so speaker prefixes and line feeds count towards the limit.
  if (text_weight(lines) > kMaxSourceWeight) return std::unexpected(InputTooLong);
  return lines;
}

// Scans the template once from left to right. Values go straight to the output, so source text
// that happens to contain "{{text}}" is left alone. If a key occurs twice, the first one is used.
std::string render_prompt_template(std::string_view tmpl,
                                   const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    auto open = tmpl.find("{{", at);
    if (open == std::string_view::npos) break;
    out.append(tmpl.substr(at, open - at));
    auto close = tmpl.find("}}", open + 2);
    const std::string* value = nullptr;
    if (close != std::string_view::npos) {
      std::string_view name = tmpl.substr(open + 2, close - open - 2);
      for (const auto& [key, text] : values) {
        if (key == name) {
          value = &text;
          break;
        }
      }
    }
    if (value != nullptr) {
      out += *value;
      at = close + 2;
    } else {
      // Only the two braces are passed over, so a real placeholder after a stray "{{" is still
      // filled: in "{{x {{k}}" the name "x {{k" is unknown, but the next turn finds "{{k}}".
      out += "{{";
      at = open + 2;
    }
  }
  out.append(tmpl.substr(at));
  return out;
}

// first must be at least 1, because line i is read from index i - 1. A last beyond the end is cut
// to the number of lines.
std::string number_source_lines(const std::vector<std::string>& lines, std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first; i <= last && i <= lines.size(); ++i) {
    if (i > first) out += '\n';
    out += "[S" + std::to_string(i) + "] " + lines[i - 1];
  }
  return out;
}

OrganizePlan new_organize_plan(std::vector<std::string> lines, std::string provider, std::string model,
                               std::string description) {
  OrganizePlan plan;
  // Weighed before the lines are moved away. The choice is made once and fixes the course of the
  // whole run.
  plan.single_pass = text_weight(lines) <= kSinglePassWeight;
  plan.lines = std::move(lines);
  plan.provider = std::move(provider);
  plan.model = std::move(model);
  plan.description = std::move(description);
  return plan;
}

// Reads the plan without changing it, so asking again before a reply is accepted gives the same
// round; a failed round can be repeated this way.
std::optional<OrganizeRequest> next_organize_request(const OrganizePlan& plan) {
  using Stage = OrganizeProgress::Stage;
  if (plan.single_pass) {
    if (!plan.outputs.empty()) return std::nullopt;
    return OrganizeRequest{
        {Stage::Organizing},
        {{ChatRole::User, render_prompt_template(prompts::kSinglePass, {{"text", join_lines(plan.lines, "\n")}})}},
        RoundEffort::Low};
  }
  std::string outline_prompt =
      render_prompt_template(prompts::kOutline, {{"text", number_source_lines(plan.lines, 1, plan.lines.size())}});
  if (!plan.outline) {
    return OrganizeRequest{{Stage::Outlining}, {{ChatRole::User, std::move(outline_prompt)}}, RoundEffort::Low};
  }
  // The number of stored outputs is also the zero-based index of the next batch.
  const std::size_t done = plan.outputs.size();
  if (done >= plan.batches.size()) return std::nullopt;

  // Every section round replays the whole conversation so far.
  OrganizeRequest request{{Stage::Section, done + 1, plan.batches.size()}, {}, RoundEffort::None};
  request.messages.push_back({ChatRole::User, std::move(outline_prompt)});
  request.messages.push_back({ChatRole::Assistant, *plan.outline});
  // Earlier prompts are rebuilt from the plan rather than stored. With two sections done the
  // request holds seven messages: outline prompt and reply, two section prompts with their
  // replies, and the prompt of section 3.
  for (std::size_t k = 1; k <= done + 1; ++k) {
    request.messages.push_back({ChatRole::User, section_prompt(plan, k)});
    if (k <= done) request.messages.push_back({ChatRole::Assistant, plan.outputs[k - 1].content});
  }
  return request;
}

std::expected<void, AiContentError> accept_organize_output(OrganizePlan& plan, ChatCompletionOutput output) {
  // Once the outline is held, or in a single pass, a reply is document text and is appended
  // without a check of its content.
  if (plan.single_pass || plan.outline) {
    plan.outputs.push_back(std::move(output));
    return {};
  }
  auto sections = read_outline_sections(output.content, plan.lines.size());
  if (sections.empty()) return std::unexpected(InvalidOutput);
  // Nothing is written to the plan before the outline has proved usable. The batches must be
  // computed before sections is moved from.
  plan.batches = compute_batches(plan.lines, sections);
  plan.sections = std::move(sections);
  // Kept word for word, including text around the JSON, because later rounds replay it as the
  // assistant's message. Setting it ends the outline stage.
  plan.outline = std::move(output.content);
  return {};
}

// Grows a window from open to candidate and closes a batch when the window gets too heavy,
// preferring to cut where a section starts. The batches follow one another without gaps and end at
// line n. The sections must be sorted by start.
std::vector<SectionBatch> compute_batches(const std::vector<std::string>& lines,
                                          const std::vector<PlanSection>& sections) {
  const std::uint64_t n = lines.size();
  std::vector<std::uint64_t> prefix(n + 1, 0);
  for (std::uint64_t i = 1; i <= n; ++i) prefix[i] = prefix[i - 1] + text_weight(lines[i - 1]);
  // The b - a joining line feeds count as ASCII characters.
  auto weight = [&](std::uint64_t a, std::uint64_t b) {
    std::uint64_t feeds = b - a;
    return prefix[b] - prefix[a - 1] + feeds - feeds / 2;
  };

  std::vector<SectionBatch> batches;
  std::uint64_t open = 1;
  std::uint64_t candidate = 2;
  bool last = false;
  std::size_t section_at = 0;  // sections are sorted by start; cuts look back from the candidate
  while (true) {
    if (last || candidate > n) {
      batches.push_back({open, n});
      break;
    }
    // At the final line candidate stops moving, and this flag ends the loop on the next turn, even
    // when that line has just been cut into a batch of its own.
    if (candidate == n) last = true;
    const std::uint64_t following = candidate == n ? n : candidate + 1;
    if (weight(open, candidate) > kBatchWeight) {
      // Without a section start to use, the cut falls before the candidate. Take six lines
      // weighing 1500 each and sections starting at 1 and 2: at candidate 3 the window weighs
      // 4501, so the cut goes back to 2. The batches become 1, 2-3, 4-5 and 6.
      std::uint64_t cut = candidate;
      while (section_at < sections.size() && sections[section_at].start <= candidate) ++section_at;
      // The latest section start inside the window, when there is one.
      if (section_at > 0 && sections[section_at - 1].start > open) cut = sections[section_at - 1].start;
      batches.push_back({open, cut - 1});
      open = cut;
    }
    candidate = following;
  }
  return batches;
}

// Lists the sections that overlap the batch, with ranges clipped to it. For batch 5-7, a section
// covering 3-9 is shown as S5–S7.
std::vector<std::string> build_section_topics(const std::vector<PlanSection>& sections, const SectionBatch& batch) {
  std::vector<std::string> topics;
  for (const auto& section : sections) {
    if (section.start > batch.end || section.end < batch.start) continue;
    std::string line = "- S" + std::to_string(std::max(section.start, batch.start)) + "\u2013S" +
                       std::to_string(std::min(section.end, batch.end)) + "「" + section.title + "」";
    // kSection refers to this marker by its wording and tells the model to go on without repeating
    // the heading, so the two texts must change together.
    if (section.start < batch.start) line += "（接上一节）";
    topics.push_back(std::move(line));
  }
  return topics;
}

std::string join_section_outputs(const OrganizePlan& plan) {
  std::string out;
  for (std::size_t i = 0; i < plan.outputs.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += plan.outputs[i].content;
  }
  return out;
}

// Does not check that all batches are written, so call it after next_organize_request has returned
// nothing. Model and provider come from the last round, even if earlier rounds were answered by
// another.
std::expected<FinishedDocument, AiContentError> finish_organize(const OrganizePlan& plan) {
  if (plan.outputs.empty()) return std::unexpected(InvalidOutput);
  const ChatCompletionOutput& last = plan.outputs.back();
  return FinishedDocument{join_section_outputs(plan), last.model, last.provider_id, last.provider_name};
}

}  // namespace brevo::ai_content
