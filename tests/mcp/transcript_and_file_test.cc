/*
 * Tests the two pieces beneath the result tools: turning a transcript into text, and writing that
 * text to a new file. The text can be made whole or only measured segment by segment with
 * TranscriptLength, and the tests hold both ways to the same length. The file tests check the
 * exact refusal message and then look at the disk, because a refused write must also leave
 * everything there as it was.
 */
#include <gtest/gtest.h>

#include "base/text/utf8.h"
#include "mcp/result_file.h"
#include "mcp/transcript_text.h"
#include "tests/mcp/mcp_test_support.h"

namespace brevo::mcp {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The times 0 and 1 are fillers that the text does not show. The name is set afterwards because
// the factory takes only the number.
history::TranscriptSegment segment(std::optional<std::uint8_t> speaker, std::optional<std::string> name,
                                   std::string text) {
  auto made = history::transcript_segment_new(0, 1, speaker, std::move(text));
  made.speaker_name = std::move(name);
  return made;
}

TEST(TranscriptText, OneLinePerSpokenSegmentWithItsSpeaker) {
  history::HistoryRecord record;
  // Segments that are empty or only white space, U+3000 included, give no line. A name replaces
  // the number, but is ignored when there is no number. Text is kept untrimmed, hence the two
  // spaces after "Alice:".
  record.segments = {segment(2, std::nullopt, "你好"), segment(std::nullopt, std::nullopt, " \u3000\n"),
                     segment(1, "Alice", " kept as stored "), segment(std::nullopt, "ignored", "bare"),
                     segment(std::nullopt, std::nullopt, "")};
  EXPECT_EQ(transcript_text(record), "Speaker 2: 你好\nAlice:  kept as stored \nbare");

  history::HistoryRecord blank;
  blank.segments = {segment(1, std::nullopt, "  ")};
  EXPECT_EQ(transcript_text(blank), "");

  // Measured a segment at a time, the text is as long as when made whole.
  for (const auto* measured : {&record, &blank}) {
    // A length adds up over its segments, so each record needs a new one.
    TranscriptLength length;
    for (const auto& each : measured->segments) length.add(each);
    EXPECT_EQ(length.chars(), text::count_chars(transcript_text(*measured)));
  }
  history::HistoryRecord first_blank;
  // The skipped first segment must not cost a line feed before the second. Only "Speaker 12: é"
  // remains: 12 + 1 = 13 characters, though 14 bytes.
  first_blank.segments = {segment(std::nullopt, std::nullopt, "\t"), segment(12, std::nullopt, "é")};
  TranscriptLength length;
  for (const auto& each : first_blank.segments) length.add(each);
  EXPECT_EQ(length.chars(), text::count_chars(transcript_text(first_blank)));
}

TEST(TranscriptText, LinesCountedAsALineIteratorDoes) {
  struct Case {
    std::string_view text;
    std::size_t lines;
  };
  // A line feed ends a line and does not begin another: "a\n" is one line, and "a\n\nb\n" is
  // three, the empty one included.
  for (const auto& c : std::vector<Case>{{"", 0}, {"a", 1}, {"a\n", 1}, {"a\nb", 2}, {"\n", 1}, {"a\n\nb\n", 3}}) {
    EXPECT_EQ(count_lines(c.text), c.lines) << c.text;
  }
}

TEST(ResultFile, WritesANewFileWithAFinalLineFeed) {
  TempDir temp;
  // Upper and mixed case extensions are as good as lower case ones.
  for (std::string name : {"a.txt", "b.md", "c.TXT", "d.Md"}) {
    auto path = (temp.path() / name).string();
    ASSERT_TRUE(write_result_file(path, "line one\nline two")) << name;
    EXPECT_EQ(read_file(path), "line one\nline two\n");
  }
}

TEST(ResultFile, RefusesWhatItMustNotTouch) {
  TempDir temp;
  auto dir = temp.path();
  write_file(dir / "existing.txt", "keep me");
  write_file(dir / "target.txt", "link target");
  // Writing through this link would change target.txt, whose content is checked at the end.
  std::filesystem::create_symlink(dir / "target.txt", dir / "link.txt");
  // Its target does not exist, so a check that follows links would see nothing there, and the
  // write would create nowhere.txt.
  std::filesystem::create_symlink(dir / "nowhere.txt", dir / "dangling.md");
  // The name passes the extension check, so the refusal has to come from something already being
  // there.
  std::filesystem::create_directory(dir / "folder.txt");

  struct Case {
    std::string path;
    std::string failure;
  };
  auto p = [&](const char* name) { return (dir / name).string(); };
  // ".txt" alone is refused because a leading dot makes it the file's name, with no extension. The
  // length 5 keeps the NUL inside the string.
  std::vector<Case> cases = {
      {"relative/out.txt", "output_path must be absolute: relative/out.txt"},
      {p("out.json"), "output_path must end with .txt or .md: " + p("out.json")},
      {p("no_extension"), "output_path must end with .txt or .md: " + p("no_extension")},
      {p(".txt"), "output_path must end with .txt or .md: " + p(".txt")},
      {p("existing.txt"), "file already exists, choose another output_path: " + p("existing.txt")},
      {p("link.txt"), "file already exists, choose another output_path: " + p("link.txt")},
      {p("dangling.md"), "file already exists, choose another output_path: " + p("dangling.md")},
      {p("folder.txt"), "file already exists, choose another output_path: " + p("folder.txt")},
      // The system would stop reading at the NUL and create "evil.desktop".
      {p("evil.desktop") + std::string("\0.txt", 5), "output_path must not contain a NUL character"},
  };
  for (const auto& c : cases) {
    auto written = write_result_file(c.path, "secret");
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), c.failure);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "evil.desktop"));
  // Missing parent folders are not created; the message carries the system's reason.
  auto missing = write_result_file(p("missing/out.txt"), "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot create file " + p("missing/out.txt") + ": No such file or directory"))
      << missing.error();

  // An error alone does not show that nothing was touched, so the files and names involved are
  // checked again.
  EXPECT_EQ(read_file(dir / "existing.txt"), "keep me");
  EXPECT_EQ(read_file(dir / "target.txt"), "link target");
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.json"));
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

}  // namespace
}  // namespace brevo::mcp
