/*
 * Pins down the JSON form of history records and the reading of segment edits from JSON, then the
 * ids given to new segments. Output is compared as dumped text, so key order and explicit nulls
 * count as well as values. Text that is not valid UTF-8 has to be repaired on the way out, because
 * the JSON library refuses to dump it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "history/history_json.h"
#include "history/records.h"

namespace brevo::history {
namespace {

TEST(RecordJson, WritesEveryKeyInFieldOrderWithExplicitNulls) {
  // Filled by position, so a field added to or moved within the struct changes what these values
  // mean. The second segment covers zero length and empty text.
  HistoryRecord record{"t1",
                       "/m/a.mp4",
                       "a",
                       FileKind::Video,
                       std::nullopt,
                       {TranscriptSegment{"s1", 0, 1500, std::nullopt, std::nullopt, "你好"},
                        TranscriptSegment{"s2", 1500, 1500, 3, "Ann", ""}},
                       10,
                       20};
  EXPECT_EQ(to_json(record).dump(),
            R"({"task_id":"t1","file_path":"/m/a.mp4","file_name":"a","file_kind":"video","file_size":null,)"
            R"("segments":[{"id":"s1","start_ms":0,"end_ms":1500,"speaker":null,"speaker_name":null,"text":"你好"},)"
            R"({"id":"s2","start_ms":1500,"end_ms":1500,"speaker":3,"speaker_name":"Ann","text":""}],)"
            R"("created_at_ms":10,"completed_at_ms":20})");

  // Reuses the record with no segments and the largest 64-bit size, 2^64 - 1, which must come out
  // as an exact integer and not as a rounded floating-point number.
  record.segments.clear();
  record.file_size = 18446744073709551615ull;
  record.file_kind = FileKind::Audio;
  EXPECT_EQ(to_json(record).dump(),
            R"({"task_id":"t1","file_path":"/m/a.mp4","file_name":"a","file_kind":"audio",)"
            R"("file_size":18446744073709551615,"segments":[],"created_at_ms":10,"completed_at_ms":20})");

  HistoryListItem item{"t2", "/r.wav", "r", FileKind::Audio, 42, 1, 2, ""};
  EXPECT_EQ(to_json(std::vector<HistoryListItem>{item}).dump(),
            R"([{"task_id":"t2","file_path":"/r.wav","file_name":"r","file_kind":"audio","file_size":42,)"
            R"("created_at_ms":1,"completed_at_ms":2,"preview":""}])");
  // An empty list must be [] and not null.
  EXPECT_EQ(to_json(std::vector<HistoryListItem>{}).dump(), "[]");
  EXPECT_EQ(to_json(UsageStats{1, 90500, 2, 3}).dump(),
            R"({"file_count":1,"file_duration_ms":90500,"recording_count":2,"recording_duration_ms":3})");
}

TEST(RecordJson, StoredTextThatIsNotUtf8StillMakesValidJson) {
  // The byte 0xFF never occurs in UTF-8, and "\xe4\xbd" is a three-byte character cut off after
  // two bytes.
  HistoryListItem item{"t", "/x", "bad\xff name", FileKind::Audio, std::nullopt, 0, 0, "\xe4\xbd"};
  auto json = to_json(item);
  // EF BF BD is U+FFFD, the replacement character, standing where the single bad byte was.
  EXPECT_EQ(json["file_name"], "bad\xEF\xBF\xBD name");
  EXPECT_NO_THROW((void)json.dump());
}

// The whole-transcript answer takes the record's texts instead of copying them: it must read the
// same, repaired texts included.
TEST(RecordJson, ARecordGivenUpReadsAsTheSameRecordCopied) {
  HistoryRecord record{"t1",
                       "/m/\xff.mp4",
                       "a",
                       FileKind::Video,
                       7,
                       {TranscriptSegment{"s1", 0, 1500, std::nullopt, std::nullopt, "ok \xe4\xbd"},
                        TranscriptSegment{"s2", 1500, 1600, 2, "Ann \xff", "long enough to live outside the string"}},
                       10,
                       20};
  // Must run before the move below, which may leave the record's strings empty.
  const std::string copied = to_json(record).dump();
  // Makes sure that the sample really needed repair; otherwise the comparison below would not
  // cover the repaired texts.
  EXPECT_NE(copied.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_EQ(to_json(std::move(record)).dump(), copied);
}

TEST(SegmentTextEditJson, ReadsObjectsAndPairsAndNamesWhatIsWrong) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: accepted
  };
  // An edit may be an object, with extra keys ignored, or a pair of exactly two elements. The
  // outer value must be an array, even for a single edit.
  const Case cases[] = {
      {R"([{"id":"a","text":"x"}])", nullptr},
      {R"([{"id":"a","text":"x","extra":1}])", nullptr},
      {R"([["a","x"]])", nullptr},
      {R"([])", nullptr},
      {R"([{"id":"a"}])", "missing field `text`"},
      {R"([{"text":"x"}])", "missing field `id`"},
      {R"([{"id":"a","text":5}])", "invalid type: number, expected a string"},
      {R"([["a"]])", "invalid length 1, expected struct SegmentTextEdit with 2 elements"},
      {R"(["a"])", "invalid type: string, expected struct SegmentTextEdit"},
      {R"({"id":"a","text":"x"})", "invalid type: object, expected a sequence"},
  };
  for (const Case& c : cases) {
    // Takes the same reader that command arguments of this type use, without a dispatcher around
    // it.
    auto read = ArgReader<std::vector<SegmentTextEdit>>::read(nlohmann::json::parse(c.json));
    if (c.error == nullptr) {
      EXPECT_TRUE(read) << c.json << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    }
  }
  // Both forms may be mixed in one array; the order is kept and an empty text survives.
  auto pair =
      ArgReader<std::vector<SegmentTextEdit>>::read(nlohmann::json::parse(R"([["a","x"],{"id":"b","text":""}])"));
  EXPECT_EQ(*pair, (std::vector<SegmentTextEdit>{{"a", "x"}, {"b", ""}}));
}

TEST(TranscriptSegmentNew, MakesDistinctVersion7Ids) {
  // The 7 opening the third group is the UUID version, and 8, 9, a or b opening the fourth is the
  // variant. Hex digits must be lower case.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) {
    auto segment = transcript_segment_new(1, 2, std::nullopt, "x");
    ASSERT_TRUE(std::regex_match(segment.id, form)) << segment.id;
    EXPECT_FALSE(segment.speaker_name.has_value());
    ids.insert(segment.id);
  }
  // The set drops duplicates, so a single repeated id would leave fewer than 1000.
  EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace
}  // namespace brevo::history
