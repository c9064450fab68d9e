/*
 * Checks the transcript repository against a live SQLite database. Tests store records through the
 * repository, then read them back through it or query the tables directly over a connection from
 * sql(), so they can tell what it reports from what it really stored. The same connection plants
 * values and damage that the repository's own calls would not produce. Results nest: the outer one
 * tells failure, and lookups by id hold an optional inside it that tells absence. Several tests
 * make an operation fail halfway and then look for leftovers, because saves and edits must apply
 * whole or not at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/log/log.h"
#include "base/text/utf8.h"
#include "tests/history/history_fixture.h"

namespace brevo::history {
namespace {

using brevo::testing_support::exec_ok;
using brevo::testing_support::scalar;
using brevo::testing_support::scalar_text;
using testing::make_record;
using testing::RepositoryTest;

// Takes its argument by value, so callers can pass a braced list or a result and keep their own
// copy unsorted. Used where the order of ids is not part of what the test promises.
std::vector<std::string> sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  return items;
}

TEST_F(RepositoryTest, SavesAndLoadsATranscriptExactly) {
  auto record = make_record("t1", {"one", "two", "three"});
  record.file_kind = FileKind::Video;
  record.file_size = 1234;
  record.segments[1].speaker = 2;
  // 15 must be accepted, while AFailingSegmentStoresNothingAtAll sees 16 refused, so the two tests
  // together pin the upper bound of a speaker number.
  record.segments[2].speaker = 15;
  record.segments[2].speaker_name = "Ann";
  // The save stamps updated_at_ms from the clock, so the exact value cannot be predicted. Readings
  // on both sides bracket it, and equality is allowed because all of them may fall in the same
  // millisecond.
  const auto before = repository_clock_ms();
  save(record);
  const auto after = repository_clock_ms();

  auto loaded = repo_->load_transcription("t1");
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, record);
  auto c = sql();
  // Joining the indexes into one string checks their number, their start at 0 and the lack of gaps
  // at once.
  EXPECT_EQ(scalar_text(*c, "SELECT group_concat(segment_index) FROM transcription_segments WHERE task_id='t1'"),
            "0,1,2");
  auto stamp = scalar(*c, "SELECT updated_at_ms FROM transcription_results");
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(*repo_->source_path_of("t1").value(), "/media/t1.wav");
}

// An unknown id is a success that holds an empty optional. Callers must therefore test both layers
// before they use the record.
TEST_F(RepositoryTest, AbsentIdsAreNotErrors) {
  EXPECT_FALSE(repo_->load_transcription("nope").value().has_value());
  EXPECT_FALSE(repo_->source_path_of("nope").value().has_value());
}

// Saving inserts and never replaces. File name and segment text are both compared afterwards, so
// an overwrite of only one of the two tables would show as well.
TEST_F(RepositoryTest, ASecondSaveOfAnIdFailsAndKeepsTheFirst) {
  save(make_record("t1", {"first"}, 1000, "first"));
  auto again = repo_->save_transcription(make_record("t1", {"second"}, 2000, "second"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code(), "410900");
  EXPECT_TRUE(again.error().detail().starts_with("insert result failed: ")) << again.error().detail();
  auto loaded = repo_->load_transcription("t1").value();
  EXPECT_EQ(loaded->file_name, "first");
  EXPECT_EQ(loaded->segments.at(0).text, "first");
}

TEST_F(RepositoryTest, AFailingSegmentStoresNothingAtAll) {
  struct Case {
    const char* name;
    void (*spoil)(HistoryRecord&);
  };
  // Each change spoils segment 1 and leaves segment 0 good, so the save fails partway through. The
  // error must name index 1, and the empty tables show that whatever was written before it was
  // rolled back.
  const Case cases[] = {
      {"speaker 16", [](HistoryRecord& r) { r.segments[1].speaker = 16; }},
      {"repeated id", [](HistoryRecord& r) { r.segments[1].id = r.segments[0].id; }},
      {"end before start", [](HistoryRecord& r) { r.segments[1].end_ms = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = make_record(std::string("bad-") + c.name, {"a", "b", "c"});
    c.spoil(record);
    auto saved = repo_->save_transcription(record);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().detail().starts_with("insert segment 1 failed: ")) << saved.error().detail();
    auto conn = sql();
    // Counting whole tables works because no case leaves a row behind for the next one.
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM transcription_results"), 0);
    EXPECT_EQ(scalar(*conn, "SELECT count(*) FROM transcription_segments"), 0);
  }
}

TEST_F(RepositoryTest, ValuesChangedFromOutsideAreReadSafely) {
  save(make_record("t1", {"a"}));
  {
    auto c = sql();
    exec_ok(*c, "PRAGMA ignore_check_constraints = ON; UPDATE transcription_results SET file_kind = 'image';");
  }
  EXPECT_EQ(repo_->load_transcription("t1").value()->file_kind, FileKind::Audio);
  {
    auto c = sql();
    // Unlike an unknown kind, speaker 0 has no fallback: the whole load fails with a fixed detail.
    exec_ok(*c, "PRAGMA ignore_check_constraints = ON; UPDATE transcription_segments SET speaker = 0;");
  }
  auto zero = repo_->load_transcription("t1");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().detail(), "invalid speaker number");
  {
    auto c = sql();
    // Setting speaker to NULL removes the damage of the previous step, so only the time can cause
    // the next failure. 'soon' cannot be converted to a number, so SQLite keeps it as text and
    // reading it as an integer fails.
    exec_ok(*c, "UPDATE transcription_segments SET speaker = NULL, start_ms = 'soon';");
  }
  auto typed = repo_->load_transcription("t1");
  ASSERT_FALSE(typed);
  EXPECT_TRUE(typed.error().detail().starts_with("query segments failed: ")) << typed.error().detail();
}

// The records are saved with times 3000, 1000, 2000 and 500, so listing them in the order of
// saving would not pass.
TEST_F(RepositoryTest, ListsNewestFirstWithPreviewsCountedInCharacters) {
  save(make_record("letters", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}, 3000));
  std::string chinese;
  for (int i = 0; i < 50; ++i) chinese += "语音";  // 100 characters, 300 bytes
  save(make_record("chinese", {chinese, chinese}, 1000));
  save(make_record("empty", {}, 2000));
  save(make_record("gaps", {"x", "", "y"}, 500));

  auto items = repo_->list_transcriptions().value();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].task_id, "letters");
  // Twelve segments were saved but the preview ends at "j": it joins at most the first ten.
  EXPECT_EQ(items[0].preview, "a b c d e f g h i j");
  EXPECT_EQ(items[1].task_id, "empty");
  EXPECT_EQ(items[1].preview, "");
  EXPECT_EQ(items[2].task_id, "chinese");
  // The preview is cut at 120 characters, counted after joining. In bytes that is 300 + 1 + 57 =
  // 358, so a limit counted in bytes would cut far earlier and could split a character.
  EXPECT_EQ(items[2].preview, chinese + " " + chinese.substr(0, 19 * 3));  // 100 + 1 + 19 characters
  // An empty segment still gets its separators: "x", a space, nothing, a space, "y".
  EXPECT_EQ(items[3].preview, "x  y");
  EXPECT_EQ(items[3].file_path, "/media/gaps.wav");
  // The record was made with 500 but its creation time is 499, so the time handed to make_record
  // is not itself the creation time.
  EXPECT_EQ(items[3].created_at_ms, 499u);
}

TEST_F(RepositoryTest, SearchMatchesLiterallyAndIgnoresOnlyAsciiCase) {
  save(make_record("hello", {"nothing here"}, 1, "hello world"));
  save(make_record("accent", {"café é"}, 2, "x"));
  save(make_record("percent", {"up 50% today"}, 3, "y"));
  save(make_record("under", {"snake_case"}, 4, "z"));
  save(make_record("quote", {"it's '; DROP TABLE transcription_results; -- ok"}, 5, "q"));
  save(make_record("many", {"Apple", "apple pie", "APPLE"}, 6, "apple notes"));

  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // "%" and "_" must match only themselves; as LIKE wildcards they would match nearly every
  // record. A query that is blank after trimming matches every transcript.
  const Case cases[] = {
      {"HELLO", {"hello"}},
      {"  World\t", {"hello"}},  // trimmed
      {"É", {}},                 // only A-Z fold
      {"é", {"accent"}},
      {"%", {"percent"}},
      {"_", {"under", "quote"}},  // "transcription_results" holds one too
      {"'; DROP TABLE transcription_results; --", {"quote"}},
      {"apple", {"many"}},  // name and three segments: listed once
      {"   ", {"accent", "hello", "many", "percent", "quote", "under"}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    auto found = repo_->search_transcriptions(c.query);
    ASSERT_TRUE(found) << c.query;
    EXPECT_EQ(sorted(*found), sorted(c.ids)) << c.query;
  }
  // All six transcripts are still listed, which shows that the query holding DROP TABLE was
  // handled as text and not run.
  EXPECT_EQ(repo_->list_transcriptions().value().size(), 6u);
}

// Search answers what the plain SQL form answered, ids in the same order, on
// texts where a different matcher would part from it: malformed UTF-8 written
// from outside, NUL bytes, LIKE's wildcards and escapes, case beyond ASCII.
TEST_F(RepositoryTest, SearchAnswersAsThePlainSqlFormDid) {
  // The ids are not in alphabetical order and the times fall from 100 to 95, so insertion order,
  // id order and oldest-first order all differ and a wrongly ordered answer is noticed.
  const std::vector<std::pair<std::string, std::vector<std::string>>> records = {
      {"m-zeta", {"Alpha beta", "GAMMA_delta"}},
      {"a-first", {"100% sure", "back\\slash"}},
      {"q-mid", {"it's \"quoted\"", "ÄÖÜ äöü"}},
      {"b-bytes", {"x"}},
      {"z-name", {"nothing"}},
      {"c-dup", {"alpha", "ALPHA", "alp", "ha"}},
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    save(make_record(records[i].first, records[i].second, static_cast<std::int64_t>(100 - i),
                     "Name " + records[i].first));
  }
  {
    // What only a writer from outside leaves: malformed UTF-8 and a NUL byte.
    auto c = sql();
    // Casting a blob to TEXT keeps its bytes without checking them, which is how text that is not
    // valid UTF-8 gets into the column.
    exec_ok(*c,
            "UPDATE transcription_segments SET text = CAST(x'41c3a9e2ff80bf5a00c0af6f6b' AS TEXT) "
            "WHERE task_id = 'b-bytes'");
    exec_ok(*c, "UPDATE transcription_results SET file_name = CAST(x'4e414d45a9' AS TEXT) WHERE task_id = 'z-name'");
    // A segment stored apart from the rest of its transcript.
    exec_ok(*c,
            "INSERT INTO transcription_segments (id, task_id, segment_index, start_ms, end_ms, text) "
            "VALUES ('late', 'm-zeta', 99, 0, 1, 'alpha, once more')");
    // Enough transcripts that search reads past its first sample, both for a word most of
    // them hold and for one a few hold; ids run against storage order.
    exec_ok(*c,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
            "INSERT INTO transcription_results (task_id, file_path, file_name, file_kind, created_at_ms, "
            "completed_at_ms, updated_at_ms) SELECT printf('bulk-%03d', 150 - i), '/m/b.wav', "
            "CASE WHEN i % 40 = 0 THEN 'Rare name' ELSE 'bulk' END, 'audio', i, i, i FROM n");
    // Gives each bulk transcript three segments with the same text, since both the id and the text
    // depend on i % 150. For example i = 9, 159 and 309 all go to bulk-140 and hold 'a RARE word'.
    // In all, 17 transcripts hold that text, 100 hold 'Common words' and 33 hold 'other'.
    exec_ok(*c,
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 450) "
            "INSERT INTO transcription_segments (id, task_id, segment_index, start_ms, end_ms, text) "
            "SELECT printf('bulk-seg-%d', i), printf('bulk-%03d', 150 - (i % 150 + 1)), i, 0, 1, "
            "CASE WHEN i % 150 % 9 = 0 THEN 'a RARE word' WHEN i % 150 % 4 != 0 THEN 'Common words' ELSE 'other' END "
            "FROM n ORDER BY i DESC");
  }
  // Mixes wildcards, quotes, both cases of ASCII and accented letters, incomplete characters and
  // blank strings. The query with a NUL gives its length explicitly, because a plain literal would
  // end at the NUL.
  const std::vector<std::string> queries = {
      "alpha",
      "ALPHA",
      "a",
      "%",
      "_",
      "\\",
      "'",
      "\"quoted\"",
      "Ä",
      "äö",
      "ÄÖÜ",
      "name",
      "é",
      "\xa9",
      "\xc3",
      "\xbf\x5a",
      std::string("Z\0", 2),
      "\xef\xbf\xbd",
      "ok",
      "OK",
      "100%",
      "%sure",
      "a_d",
      "gamma_",
      "",
      "  ",
      "zzz",
      "ha",
      "common",
      "rare",
      "word",
      "bulk",
  };
  // The reference answer. instr() knows no wildcards, SQLite's built-in lower() folds only ASCII
  // letters, and EXISTS yields a transcript once however many of its segments match. There is no
  // ORDER BY, so the expected order is the one in which the database returns the rows.
  const std::string plain_form =
      "SELECT r.task_id FROM transcription_results r WHERE instr(lower(r.file_name), lower(?1)) > 0 "
      "OR EXISTS (SELECT 1 FROM transcription_segments s WHERE s.task_id = r.task_id "
      "AND instr(lower(s.text), lower(?1)) > 0)";
  for (const std::string& query : queries) {
    SCOPED_TRACE("query: " + query);
    auto c = sql();
    auto expected = c->prepare(plain_form).value();
    // Trimmed here because the repository trims its query too. An empty string is found by instr()
    // in every text, so blank queries return all transcripts on both sides.
    expected.bind(1, text::trim_white_space(query));
    std::vector<std::string> ids;
    while (expected.step().value()) ids.push_back(expected.text(0).value());
    auto found = repo_->search_transcriptions(query);
    ASSERT_TRUE(found);
    // Compared without sorting, so the order of ids counts here, unlike in the literal search
    // test.
    EXPECT_EQ(*found, ids);
  }
}

TEST_F(RepositoryTest, RenameStampsAndReportsMissingIds) {
  save(make_record("t1", {"a"}, 1000, "same"));
  {
    auto c = sql();
    // Starting from 0 makes a new stamp visible without waiting for the clock to move. The rename
    // below keeps the name as it is, so the stamp must be written even when the name does not
    // change.
    exec_ok(*c, "UPDATE transcription_results SET updated_at_ms = 0");
  }
  ASSERT_TRUE(repo_->rename_transcription("t1", "same"));
  auto c = sql();
  EXPECT_GT(scalar(*c, "SELECT updated_at_ms FROM transcription_results"), 0);
  auto missing = repo_->rename_transcription("ghost", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), HistoryError::Kind::ResultNotFound);
  EXPECT_EQ(missing.error().task_id(), "ghost");
}

class SpeakerRename : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    auto record = make_record("t", {"0", "1", "2", "3", "4", "5"});
    // speakers: 1, 2, 2, 2 (named Bob), none, 2
    std::optional<std::uint8_t> speakers[] = {1, 2, 2, 2, std::nullopt, 2};
    for (int i = 0; i < 6; ++i) record.segments[i].speaker = speakers[i];
    record.segments[3].speaker_name = "Bob";
    // Collected in segment order, so ids_[i] and names()[i] describe the same line.
    for (const auto& s : record.segments) ids_.push_back(s.id);
    save(record);
    save(make_record("other", {"x"}));
    other_id_ = load("other").segments[0].id;
  }
  // Loads the transcript again on every call, so the result shows what is stored at that moment.
  std::vector<std::optional<std::string>> names() {
    std::vector<std::optional<std::string>> out;
    for (const auto& s : load("t").segments) out.push_back(s.speaker_name);
    return out;
  }
  std::vector<std::string> ids_;
  std::string other_id_;
};

TEST_F(SpeakerRename, RefusesSelectionsThatAreNotOneSpeaker) {
  const std::vector<std::vector<std::string>> refused = {
      {ids_[0], ids_[1]},    // speakers 1 and 2
      {ids_[1], "unknown"},  // an id the transcript lacks
      {ids_[1], ids_[1]},    // one id twice
      {},                    // nothing chosen
      {ids_[4]},             // no speaker
      {ids_[1], ids_[3]},    // same speaker, different names
      {other_id_},           // another transcript's segment
  };
  for (const auto& chosen : refused) {
    auto renamed = repo_->rename_speaker("t", chosen, "Eve", false);
    ASSERT_FALSE(renamed) << chosen.size();
    EXPECT_EQ(renamed.error().kind(), HistoryError::Kind::SpeakerNotFound);
  }
  EXPECT_EQ(names()[1], std::nullopt);
}

TEST_F(SpeakerRename, ApplyToAllReachesTheSameSpeakerWithTheSameName) {
  auto changed = repo_->rename_speaker("t", {ids_[2]}, "Eve", true);
  ASSERT_TRUE(changed);
  EXPECT_EQ(sorted(*changed), sorted({ids_[1], ids_[2], ids_[5]}));
  using N = std::optional<std::string>;
  EXPECT_EQ(names(), (std::vector<N>{std::nullopt, "Eve", "Eve", "Bob", std::nullopt, "Eve"}));

  auto only = repo_->rename_speaker("t", {ids_[5], ids_[1]}, "Zoe", false);
  ASSERT_TRUE(only);
  EXPECT_EQ(sorted(*only), sorted({ids_[1], ids_[5]}));
  EXPECT_EQ(names(), (std::vector<N>{std::nullopt, "Zoe", "Eve", "Bob", std::nullopt, "Zoe"}));
}

TEST_F(SpeakerRename, ANameTheSchemaRefusesChangesNothing) {
  // Here the selection is valid and the blank name is at fault, so the error comes from the update
  // itself and not from the speaker check.
  auto renamed = repo_->rename_speaker("t", {ids_[1]}, "   ", true);
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.error().detail().starts_with("rename speaker failed: ")) << renamed.error().detail();
  EXPECT_EQ(names()[1], std::nullopt);
}

TEST_F(RepositoryTest, SegmentEditsApplyAllOrNothing) {
  save(make_record("t", {"one", "two"}));
  // Called on the spot, so the ids are fixed once, while texts below is called anew to read the
  // current state after each edit.
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& s : load("t").segments) out.push_back(s.id);
    return out;
  }();
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& s : load("t").segments) out.push_back(s.text);
    return out;
  };
  // The first edit is valid and the second is not. "one" must survive, so the first has to be
  // undone when the second finds no segment.
  auto failed = repo_->update_segment_texts("t", {{ids[0], "changed"}, {"not-a-segment", "x"}});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), HistoryError::Kind::ResultNotFound);
  EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two"}));

  // The segment exists but belongs to "t". Edits match on transcript and segment together, and the
  // error names the transcript that was asked for.
  auto wrong_owner = repo_->update_segment_texts("elsewhere", {{ids[0], "x"}});
  ASSERT_FALSE(wrong_owner);
  EXPECT_EQ(wrong_owner.error().task_id(), "elsewhere");

  // Edits run in the order given, so the second one for ids[0] wins. An empty text is a valid
  // value, and an empty list of edits succeeds too.
  ASSERT_TRUE(repo_->update_segment_texts("t", {{ids[0], "first"}, {ids[1], ""}, {ids[0], "later"}}));
  EXPECT_EQ(texts(), (std::vector<std::string>{"later", ""}));
  ASSERT_TRUE(repo_->update_segment_texts("t", {}));
}

TEST_F(RepositoryTest, DeleteCascadesTwiceWithoutTouchingUsage) {
  save(make_record("t", {"a", "b"}));
  repo_->add_usage(UsageSource::File, 90'500);
  {
    auto c = sql();
    exec_ok(*c, "INSERT INTO ai_results VALUES ('t', '# x', 'byok', 'm', 'p', 'P', 1)");
  }
  ASSERT_TRUE(repo_->delete_transcription("t"));
  // Deleting an id that is already gone succeeds, whereas renaming one reports ResultNotFound.
  ASSERT_TRUE(repo_->delete_transcription("t"));
  auto c = sql();
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM transcription_segments"), 0);
  EXPECT_EQ(scalar(*c, "SELECT count(*) FROM ai_results"), 0);
  // Usage is a running total that does not depend on the transcripts, so deleting one must not
  // lower it.
  EXPECT_EQ(repo_->load_usage_stats().value(), (UsageStats{1, 90'500, 0, 0}));
}

TEST_F(RepositoryTest, UsageCountersAddUp) {
  EXPECT_EQ(repo_->load_usage_stats().value(), (UsageStats{0, 0, 0, 0}));
  repo_->add_usage(UsageSource::File, 90'500);
  repo_->add_usage(UsageSource::Recording, 1'000);
  repo_->add_usage(UsageSource::Recording, 2'000);
  // The fields are file count, file duration, recording count and recording duration; the two
  // recordings add up to 1'000 + 2'000 = 3'000.
  EXPECT_EQ(repo_->load_usage_stats().value(), (UsageStats{1, 90'500, 2, 3'000}));
  // A duration past the signed range saturates: never added as a negative number, never
  // overflowing the column into a value the counters can no longer be read from.
  repo_->add_usage(UsageSource::File, 18446744073709551615ull);
  // The total already stands at the signed 64-bit maximum, so adding 5 leaves it there, while the
  // count still rises to 3.
  repo_->add_usage(UsageSource::File, 5);
  EXPECT_EQ(repo_->load_usage_stats().value(), (UsageStats{3, 9223372036854775807ull, 2, 3'000}));
}

TEST_F(RepositoryTest, FailuresShowTheFixedMessageAndLogTheDetailOnly) {
  brevo::testing_support::TempDir logs;
  ASSERT_TRUE(log::install_file_sink({logs.path(), "history-test"}));
  {
    auto c = sql();
    // Without the table, both the read and the update of usage must fail.
    exec_ok(*c, "DROP TABLE usage_stats");
  }
  auto stats = repo_->load_usage_stats();
  ASSERT_FALSE(stats);
  EXPECT_EQ(stats.error().code(), "410900");
  EXPECT_EQ(stats.error().message(), "历史记录操作失败");
  EXPECT_TRUE(stats.error().detail().starts_with("query usage stats failed: "));
  repo_->add_usage(UsageSource::Recording, 5);  // logs and returns
  // Log lines may still be buffered, so they have to be flushed before the file is read.
  log::flush();
  std::ifstream file(logs / "history-test.log");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_NE(text.str().find("[WARN][velmorante_lib::history::error] [history][repository] failed error=query usage "
                            "stats failed: "),
            std::string::npos)
      << text.str();
  // add_usage hands no error to its caller here, so the log line is the only trace of its failure.
  EXPECT_NE(text.str().find("[history][repository] usage_stats_update_failed source=recording error="),
            std::string::npos);
}

}  // namespace
}  // namespace brevo::history
