/*
 * Checks the pure planning logic that turns transcript segments into prompts and model replies
 * into one document, with no network or threads. Segments become labelled source lines, and their
 * total weight decides between a single round and an outline followed by section batches. The plan
 * holds all progress: the caller takes the next request, hands the reply back to be accepted into
 * the plan, and repeats until no request is left and the document can be finished. The tests
 * follow that path from text weight to the joined result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_content/organize_plan.h"

namespace brevo::ai_content {
namespace {

using history::TranscriptSegment;

// The default speaker is the same for each segment, so neighbours made with text alone are
// candidates for merging.
TranscriptSegment segment(std::string text, std::optional<std::uint8_t> speaker = 1,
                          std::optional<std::string> name = std::nullopt) {
  TranscriptSegment s;
  s.text = std::move(text);
  s.speaker = speaker;
  s.speaker_name = std::move(name);
  return s;
}

std::vector<std::string> repeat_lines(std::size_t count, std::size_t weight) {
  // ASCII pairs weigh 1 each; a line of 2w ASCII letters weighs w.
  return std::vector<std::string>(count, std::string(weight * 2, 'a'));
}

TEST(TextWeight, CountsCharactersLessHalfTheAsciiBytes) {
  // Half the ASCII bytes, rounded down, are taken off the character count: "abc" is 3 - 1 = 2, and
  // "中a" is 2 - 0 = 2 because a single ASCII byte takes nothing off.
  struct Case {
    std::string text;
    std::uint64_t weight;
  } cases[] = {{"ab", 1}, {"abc", 2}, {"中文", 2}, {"中a", 2}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(text_weight(c.text), c.weight) << c.text;
  // Joined lines count their line feeds as ASCII.
  EXPECT_EQ(text_weight(std::vector<std::string>{"中", "中"}), 3u);
}

TEST(SourceLines, MergeNeighboursOfOneSpeakerWithBlanksOnlyBetweenNonCjk) {
  // The label appears once at the start of a merged line: the name if there is one, otherwise the
  // given word and the speaker number. A segment without a speaker number gets no label, even if
  // it has a name. Blank segments vanish, and a speaker who returns after someone else starts a
  // new line.
  struct Case {
    std::vector<TranscriptSegment> segments;
    std::vector<std::string> lines;
  } cases[] = {
      {{segment("你好"), segment("世界")}, {"说话人 1: 你好世界"}},
      {{segment(" hello "), segment("world")}, {"说话人 1: hello world"}},
      {{segment("hello"), segment("世界")}, {"说话人 1: hello世界"}},
      {{segment("named", std::nullopt, "Ann")}, {"named"}},
      {{segment("a", 1, "Ann"), segment("b", 1, "Ann")}, {"Ann: a b"}},
      {{segment("a"), segment("b", 2), segment("c")}, {"说话人 1: a", "说话人 2: b", "说话人 1: c"}},
      {{segment("  "), segment("x", std::nullopt)}, {"x"}},
  };
  for (const auto& c : cases) {
    auto lines = build_source_lines(c.segments, "说话人");
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, c.lines);
  }
}

std::string chinese(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "中";
  return text;
}

TEST(SourceLines, MergeStopsOnceTheLineWeighsMoreThan349) {
  // The weight tested is that of the text already in the line, without its label and before the
  // next segment is added. At 349 the line still takes one more segment, at 350 it does not.
  for (auto [weight, expected_lines] : {std::pair{349u, 1u}, std::pair{350u, 2u}}) {
    auto lines = build_source_lines({segment(chinese(weight)), segment("尾")}, "S");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), expected_lines) << weight;
  }
}

TEST(SourceLines, EmptyAndTooHeavySourcesFail) {
  // The full-width space counts as blank, like a space or tab.
  EXPECT_EQ(build_source_lines({segment(" \t"), segment("\u3000")}, "S").error().code(), "416003");
  // Without a speaker there is no label to add weight, so the text alone sits exactly on the limit
  // of 30,000, and one more character is refused.
  EXPECT_TRUE(build_source_lines({segment(chinese(30000), std::nullopt)}, "S"));
  EXPECT_EQ(build_source_lines({segment(chinese(30001), std::nullopt)}, "S").error().code(), "416004");
}

TEST(RenderTemplate, FillsKnownNamesAndLeavesTheRestAsWritten) {
  // Unknown names stay as written, and an opening that is never closed is plain text that must not
  // hide a valid name after it.
  struct Case {
    std::string tmpl;
    std::string out;
  } cases[] = {
      {"a {{text}} b", "a X b"}, {"{{nope}} {{text}}", "{{nope}} X"}, {"{{ {{text}}", "{{ X"}, {"{{text}} {{", "X {{"},
      {"{{k}}{{text}}", "1X"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_prompt_template(c.tmpl, {{"text", "X"}, {"k", "1"}}), c.out) << c.tmpl;
  // A value is never expanded again.
  EXPECT_EQ(render_prompt_template("{{text}}", {{"text", "{{text}}"}}), "{{text}}");
}

TEST(NumberLines, PrefixesEachLineWithItsNumber) {
  std::vector<std::string> lines = {"a", "b", "c"};
  // Both bounds are included and count from 1; a range whose end lies before its start gives an
  // empty text.
  EXPECT_EQ(number_source_lines(lines, 2, 3), "[S2] b\n[S3] c");
  EXPECT_EQ(number_source_lines(lines, 3, 2), "");
}

// Each line weighs 1000, so the count must take the total above the one-round limit of 8000; the
// expectation catches a count that is too small.
OrganizePlan multi_round_plan(std::size_t line_count) {
  auto plan = new_organize_plan(repeat_lines(line_count, 1000), "p", "m", "");
  EXPECT_FALSE(plan.single_pass);
  return plan;
}

// A refused reply gives an empty list, which cannot equal any of the expected section lists.
std::vector<PlanSection> accepted_sections(const std::string& reply, std::size_t line_count) {
  auto plan = multi_round_plan(line_count);
  auto accepted = accept_organize_output(plan, {reply, "m", {}, {}});
  if (!accepted) return {};
  return plan.sections;
}

TEST(Outline, SectionsTileTheLinesWhateverTheModelWrote) {
  struct Case {
    std::string reply;
    std::vector<PlanSection> sections;
  } cases[] = {
      {R"({"sections":[{"title":"A","start":1,"end":10},{"title":"B","start":5,"end":20},)"
       R"({"title":"C","start":30,"end":35}]})",
       {{"A", 1, 10}, {"B", 11, 20}, {"C", 21, 40}}},
      {R"({"sections":[{"title":"A","start":1,"end":50},{"title":"B","start":41,"end":60}]})", {{"A", 1, 40}}},
      {R"({"sections":[{"title":"A","start":1,"end":10},{"title":"B","start":50,"end":60}]})",
       {{"A", 1, 10}, {"B", 11, 40}}},
      {"Here it is:\n```json\n{\"sections\":[{\"title\":\" T \",\"start\":1,\"end\":2}]}\n```\nDone.", {{"T", 1, 40}}},
      {R"({"sections":[{"title":"x","start":"1","end":2},{"title":"  ","start":1,"end":2},)"
       R"({"title":"ok","start":3,"end":4}]})",
       {{"ok", 1, 40}}},
  };
  for (const auto& c : cases) EXPECT_EQ(accepted_sections(c.reply, 40), c.sections) << c.reply;
}

TEST(Outline, UnusableRepliesFailAndLeaveThePlanUnchanged) {
  // Covers text without an object, braces in the wrong order, broken JSON, entries that are all
  // unusable, and sections of the wrong type. Since the plan stays as it was, the outline can be
  // asked for again.
  for (std::string reply : {"no json", "} {", "{not json}", R"({"sections":[{"title":"","start":1,"end":2}]})",
                            R"({"sections":[{"title":"a","start":-1,"end":2}]})", R"({"sections":{}})"}) {
    auto plan = multi_round_plan(10);
    auto accepted = accept_organize_output(plan, {reply, "m", {}, {}});
    ASSERT_FALSE(accepted) << reply;
    EXPECT_EQ(accepted.error().code(), "416007");
    EXPECT_FALSE(plan.outline);
    EXPECT_TRUE(plan.batches.empty());
  }
}

TEST(Batches, CutAtASectionStartInsideTheOverflowingWindow) {
  auto lines = repeat_lines(6, 1000);  // lines 1..4 weigh 4002 with their line feeds
  auto one_section = std::vector<PlanSection>{{"all", 1, 6}};
  auto split_at_3 = std::vector<PlanSection>{{"a", 1, 2}, {"b", 3, 6}};
  EXPECT_EQ(compute_batches(lines, one_section), (std::vector<SectionBatch>{{1, 3}, {4, 6}}));
  EXPECT_EQ(compute_batches(lines, split_at_3), (std::vector<SectionBatch>{{1, 2}, {3, 5}, {6, 6}}));
  // A single line heavier than a batch makes a batch of its own.
  auto heavy = repeat_lines(3, 5000);
  EXPECT_EQ(compute_batches(heavy, {{"all", 1, 3}}), (std::vector<SectionBatch>{{1, 1}, {2, 2}, {3, 3}}));
}

TEST(Topics, MarkSectionsContinuedFromTheBatchBefore) {
  std::vector<PlanSection> sections = {{"背景介绍", 3, 40}, {"讨论", 41, 80}, {"later", 81, 90}};
  EXPECT_EQ(build_section_topics(sections, {21, 60}),
            (std::vector<std::string>{"- S21–S40「背景介绍」（接上一节）", "- S41–S60「讨论」"}));
}

TEST(Plan, WeightOf8000IsOneRoundAnd8001IsMany) {
  // 16,000 letters weigh 16,000 - 8,000 = 8,000, exactly the limit; two more letters add one.
  std::string light(16000, 'a');
  EXPECT_TRUE(new_organize_plan({light}, "p", "m", "").single_pass);
  EXPECT_FALSE(new_organize_plan({light + "ab"}, "p", "m", "").single_pass);
}

TEST(Plan, SectionRoundsReplayTheConversationAndFinishJoinsTheOutputs) {
  auto plan = multi_round_plan(15);  // lines of weight 1000: batches of three lines
  auto outline = next_organize_request(plan);
  ASSERT_TRUE(outline);
  EXPECT_EQ(outline->progress.stage, OrganizeProgress::Stage::Outlining);
  EXPECT_EQ(outline->effort, RoundEffort::Low);
  ASSERT_TRUE(accept_organize_output(plan, {R"({"sections":[{"title":"T","start":1,"end":15}]})", "m", {}, {}}));
  ASSERT_EQ(plan.batches.size(), 5u);

  for (std::size_t round = 1; round <= 5; ++round) {
    auto request = next_organize_request(plan);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->progress, (OrganizeProgress{OrganizeProgress::Stage::Section, round, 5}));
    EXPECT_EQ(request->effort, RoundEffort::None);
    EXPECT_EQ(request->messages.size(), 2 * (round - 1) + 3);
    EXPECT_EQ(request->messages[1].content, *plan.outline);
    if (round == 3) {
      EXPECT_EQ(request->messages[3].content, "out 1");
      EXPECT_EQ(request->messages[5].content, "out 2");
      EXPECT_EQ(request->messages[6].role, ChatRole::User);
      EXPECT_TRUE(request->messages[6].content.starts_with("第 3 节（S7–S9）原文：\n[S7] "))
          << request->messages[6].content;
    }
    // Accepting the reply stores it in the plan, which is what moves the next request on to the
    // following batch.
    ASSERT_TRUE(accept_organize_output(
        plan, {"out " + std::to_string(round), "model " + std::to_string(round), "pid", "pname"}));
  }
  // No request means that every batch has its output, and only then can the document be finished.
  // A new plan without any output is refused below.
  EXPECT_FALSE(next_organize_request(plan));
  auto document = finish_organize(plan);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->markdown, "out 1\n\nout 2\n\nout 3\n\nout 4\n\nout 5");
  EXPECT_EQ(document->model, "model 5");
  EXPECT_EQ(document->provider_id, "pid");
  EXPECT_EQ(finish_organize(new_organize_plan({"x"}, "p", "m", "")).error().code(), "416007");
}

}  // namespace
}  // namespace brevo::ai_content
