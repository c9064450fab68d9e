/*
 * Checks the name rules for files and speakers case by case, and the fixed code and message of
 * each listed history error. In the name tables one column holds either the cleaned name or the
 * error code, so a single comparison covers both outcomes.
 */
#include <gtest/gtest.h>

#include "history/name_rules.h"

namespace brevo::history {
namespace {

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

struct Case {
  std::string input;
  std::string expected;  // the cleaned name, or the error code
};

TEST(NameRules, FileNames) {
  // Trimming covers the ideographic space U+3000 and comes before the empty check. The limit
  // counts characters, not bytes. U+2028 is accepted here, although speaker names refuse it.
  const Case cases[] = {
      {"  meeting ", "meeting"},
      {"", "410001"},
      {" \t\u3000 ", "410001"},
      {repeat("名", 255), repeat("名", 255)},  // 765 bytes, 255 characters
      {repeat("名", 256), "410002"},
      {repeat("a", 255) + "/", "410002"},  // length is checked before characters
      {"a/b", "410003"},
      {"a:b", "410003"},
      {"a|b", "410003"},
      {"a\tb", "410003"},
      {"a\u0085b", "410003"},  // C1 control inside
      {"a?b", "410003"},
      {"a\u2028b", "a\u2028b"},
      {"报告 (final) v2", "报告 (final) v2"},
  };
  for (const Case& c : cases) {
    auto result = validate_file_name(c.input);
    // An accepted name is compared as returned, after trimming; a refused one by its code.
    EXPECT_EQ(result ? *result : std::string(result.error().code()), c.expected) << c.input;
  }
}

TEST(NameRules, SpeakerNames) {
  // Slash and colon are fine in a speaker name, while line and paragraph separators are not. The
  // literal with the control character is split in two because a hex escape takes every hex digit
  // that follows: "\x01B" would be read as the single escape 0x1B.
  const Case cases[] = {
      {"  Ann ", "Ann"},
      {"", "410005"},
      {"\u3000\u00a0", "410005"},
      {repeat("名", 32), repeat("名", 32)},
      {repeat("名", 33), "410006"},
      {"A\u2028B", "410007"},
      {"A\u2029B", "410007"},
      {"A\x01"
       "B",
       "410007"},
      {"A/B:C", "A/B:C"},
  };
  for (const Case& c : cases) {
    auto result = validate_speaker_name(c.input);
    EXPECT_EQ(result ? *result : std::string(result.error().code()), c.expected) << c.input;
  }
}

TEST(HistoryErrorTexts, CodesAndFixedMessages) {
  using enum HistoryError::Kind;
  struct Expect {
    HistoryError::Kind kind;
    const char* code;
    const char* message;
  };
  // The app's users see these texts and callers may match on the codes, so both are pinned
  // literally.
  const Expect table[] = {
      {FileNameEmpty, "410001", "文件名不能为空"},
      {FileNameTooLong, "410002", "文件名过长"},
      {FileNameInvalid, "410003", "文件名包含不支持的字符"},
      {SpeakerNameEmpty, "410005", "说话人名称不能为空"},
      {SpeakerNameTooLong, "410006", "说话人名称最多 32 个字符"},
      {SpeakerNameInvalid, "410007", "说话人名称包含不支持的字符"},
      {SpeakerNotFound, "410008", "该说话人不存在"},
      {ResultNotFound, "410004", "转录结果不存在"},
      {SourceFileMissing, "410009", "原文件不存在"},
      {SourceAccessDenied, "410010", "原文件授权已失效"},
      {RepositoryFailed, "410900", "历史记录操作失败"},
  };
  for (const Expect& e : table) {
    HistoryError error(e.kind);
    EXPECT_EQ(error.code(), e.code);
    EXPECT_EQ(error.message(), e.message);
  }
  // The task id is kept beside the message and does not appear in it, so the text stays the same
  // for every id.
  auto not_found = HistoryError::result_not_found("task-9");
  EXPECT_EQ(not_found.message(), "转录结果不存在");
  EXPECT_EQ(not_found.task_id(), "task-9");
}

}  // namespace
}  // namespace brevo::history
