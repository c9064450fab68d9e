/*
 * Stores transcripts, their segments and the usage counters in SQLite. Each repository call
 * borrows a connection from the pool, prepares its statements, binds values by position and turns
 * a database error into a HistoryError with a prefix naming the step; add_usage logs instead.
 * Writes of several statements run in an immediate transaction that takes effect only at commit,
 * so an early return undoes them. Locals are declared in the order connection, transaction or
 * snapshot, statement, because destruction runs backwards: statements are finalised first, then
 * the transaction ends, then the connection is let go.
 */
#include "history/sqlite_history_repository.h"
#include "history/log_channels.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/log/log.h"
#include "base/text/utf8.h"
#include "db/transaction.h"
#include "history/folded_search.h"

namespace brevo::history {

namespace {

// The placeholders are filled by number in save_transcription, so the column order here and the
// bind numbers there must change together.
constexpr std::string_view kInsertResult =
    "INSERT INTO transcription_results (task_id, file_path, file_name, file_kind, file_size, created_at_ms, "
    "completed_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertSegment =
    "INSERT INTO transcription_segments (id, task_id, segment_index, start_ms, end_ms, speaker, text, speaker_name) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// These seven columns, in this order, are what read_result_row expects; kListHistory starts with
// the same seven.
constexpr std::string_view kSelectResult =
    "SELECT task_id, file_path, file_name, file_kind, file_size, created_at_ms, completed_at_ms "
    "FROM transcription_results WHERE task_id = ?";
// read_segments picks these columns by index, 0 for id up to 5 for speaker_name. The ORDER BY
// restores the order in which save_transcription numbered the segments.
constexpr std::string_view kSelectSegments =
    "SELECT id, start_ms, end_ms, speaker, text, speaker_name FROM transcription_segments WHERE task_id = ? "
    "ORDER BY segment_index";
constexpr std::string_view kSelectSourcePath = "SELECT file_path FROM transcription_results WHERE task_id = ?";
// The innermost SELECT picks the first ten segments before their texts are joined, so a long
// transcript is not joined whole just to be cut. A transcript with no segments makes group_concat
// give NULL, which coalesce turns into an empty text, since the preview is read as a required
// column.
constexpr std::string_view kListHistory =
    "SELECT task_id, file_path, file_name, file_kind, file_size, created_at_ms, completed_at_ms, "
    "coalesce((SELECT substr(group_concat(text, ' '), 1, 120) FROM (SELECT text FROM transcription_segments s "
    "WHERE s.task_id = r.task_id ORDER BY segment_index LIMIT 10)), '') AS preview "
    "FROM transcription_results r ORDER BY completed_at_ms DESC";
// Search: the query is bound as data, folded as lower() folds, and found as instr() finds: '%',
// '_' and quotes match literally; the match runs in place where lower() copied every text.
// Transcripts come in storage order. Two ways to read the segments, chosen on a first sample:
// through the index, transcript by transcript, stopping at each one's first hit (best when most
// transcripts hold the query), or in one pass in storage order, each transcript gathered once
// (best when few do: looking every transcript up through the index costs half as much again).
constexpr std::string_view kSearchSample =
    "SELECT r.rowid, r.task_id, brevo_contains_folded(r.file_name, ?1) "
    "OR EXISTS (SELECT 1 FROM transcription_segments s WHERE s.task_id = r.task_id "
    "AND brevo_contains_folded(s.text, ?1)) FROM transcription_results r ORDER BY r.rowid LIMIT ?2";
// ?2 is the last rowid of the sample, so the search resumes right behind it and returns no
// transcript twice.
constexpr std::string_view kSearchEachTranscript =
    "SELECT r.task_id FROM transcription_results r WHERE r.rowid > ?2 AND (brevo_contains_folded(r.file_name, ?1) "
    "OR EXISTS (SELECT 1 FROM transcription_segments s WHERE s.task_id = r.task_id "
    "AND brevo_contains_folded(s.text, ?1))) ORDER BY r.rowid";
// The inner SELECT does not depend on the outer row, so the segments are read in one scan. It
// covers the sampled transcripts' segments as well; the rowid condition keeps those transcripts
// out of the answer. brevo_new_segment_hit gets no query argument in the SQL: the needle was
// handed over in register_on.
constexpr std::string_view kSearchOnePass =
    "SELECT r.task_id FROM transcription_results r WHERE r.rowid > ?2 AND (brevo_contains_folded(r.file_name, ?1) "
    "OR r.task_id IN (SELECT s.task_id FROM transcription_segments s WHERE brevo_new_segment_hit(s.text, s.task_id))) "
    "ORDER BY r.rowid";
// Transcripts in the sample; the index is used for the rest when at least half of them hold the query.
constexpr std::int64_t kSearchSampleSize = 64;

constexpr std::string_view kRename =
    "UPDATE transcription_results SET file_name = ?, updated_at_ms = ? WHERE task_id = ?";
// json_each turns the one bound array into rows, so the same statement serves any number of ids.
// IN yields a segment once even when its id is listed twice, which rename_speaker relies on when
// it compares counts.
constexpr std::string_view kSelectSpeakers =
    "SELECT speaker, speaker_name FROM transcription_segments WHERE task_id = ? "
    "AND id IN (SELECT value FROM json_each(?))";
// IS rather than =, because = NULL is never true in SQL and segments without a speaker name would
// then never match.
constexpr std::string_view kRenameSpeakerAll =
    "UPDATE transcription_segments SET speaker_name = ? WHERE task_id = ? AND speaker = ? AND speaker_name IS ? "
    "RETURNING id";
// The task_id condition keeps an id that belongs to another transcript from being renamed.
constexpr std::string_view kRenameSpeakerChosen =
    "UPDATE transcription_segments SET speaker_name = ? WHERE task_id = ? AND id IN (SELECT value FROM json_each(?)) "
    "RETURNING id";
constexpr std::string_view kStampResult = "UPDATE transcription_results SET updated_at_ms = ? WHERE task_id = ?";
constexpr std::string_view kUpdateSegmentText =
    "UPDATE transcription_segments SET text = ? WHERE task_id = ? AND id = ?";
constexpr std::string_view kDelete = "DELETE FROM transcription_results WHERE task_id = ?";
// The total saturates at the largest stored integer: SQLite would turn an overflowing sum into
// a floating-point value that the counters could never be read back from.
constexpr std::string_view kAddUsage =
    "UPDATE usage_stats SET count = count + 1, duration_ms = CASE WHEN duration_ms > 9223372036854775807 - ?1 "
    "THEN 9223372036854775807 ELSE duration_ms + ?1 END WHERE source = ?2";
constexpr std::string_view kSelectUsage = "SELECT source, count, duration_ms FROM usage_stats";

// Returns std::unexpected rather than a full result, so it converts to the return type of any
// method here whatever its value type. The context is expected to end in its own separator, such
// as ": ".
std::unexpected<HistoryError> failed(std::string_view context, const db::DbError& error) {
  return std::unexpected(repository_failed(std::string(context) + error.message()));
}

// Stored integers are signed; the records hold them as unsigned, bit for bit.
std::uint64_t as_unsigned(std::int64_t value) { return static_cast<std::uint64_t>(value); }
// The inverse of as_unsigned: 2^63 is stored as the lowest negative integer and reads back as
// 2^63. SQL comparisons see the signed value, so a number that large would sort below zero.
std::int64_t as_signed(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// The segment ids as one compact JSON array of strings, for json_each().
std::string json_string_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('"');
    for (char ch : items[i]) {
      auto byte = static_cast<unsigned char>(ch);
      if (ch == '"' || ch == '\\') {
        out.push_back('\\');
        out.push_back(ch);
      } else if (byte < 0x20) {
        out += fmt::format("\\u{:04x}", byte);
      } else {
        out.push_back(ch);
      }
    }
    out.push_back('"');
  }
  out.push_back(']');
  return out;
}

// Reads the whole first-column text of every row.
std::expected<std::vector<std::string>, db::DbError> collect_texts(db::Statement& statement) {
  // Stepping until no row is left also completes the statement, which matters for the UPDATE ...
  // RETURNING statements run through here before a commit. The first error discards the texts
  // gathered so far.
  std::vector<std::string> texts;
  while (true) {
    auto row = statement.step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return texts;
    auto value = statement.text(0);
    if (!value) return std::unexpected(value.error());
    texts.push_back(std::move(*value));
  }
}

// One read transaction: the statements run inside it all see the same committed state. Ended
// when dropped; its statements must be finalised first.
class ReadSnapshot {
 public:
  static std::expected<ReadSnapshot, db::DbError> begin(db::Connection& connection) {
    // DEFERRED takes no lock yet: the state of the database is fixed by the first SELECT that
    // follows, not by this line.
    if (auto begun = connection.execute_script("BEGIN DEFERRED"); !begun) return std::unexpected(begun.error());
    return ReadSnapshot(connection);
  }
  // Empties the source, so that of the objects involved in returning a snapshot from begin just
  // one runs the ROLLBACK.
  ReadSnapshot(ReadSnapshot&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  ReadSnapshot& operator=(ReadSnapshot&&) = delete;
  ~ReadSnapshot() {
    if (connection_ != nullptr) (void)connection_->execute_script("ROLLBACK");  // it wrote nothing
  }

 private:
  explicit ReadSnapshot(db::Connection& connection) : connection_(&connection) {}
  db::Connection* connection_;
};

// Reads the segments of a transcript in order, handing each to `take`.
template <class Take>
std::expected<void, HistoryError> read_segments(db::Connection& connection, std::string_view task_id, Take take) {
  auto segments = connection.prepare(kSelectSegments);
  if (!segments) return failed("query segments failed: ", segments.error());
  segments->bind(1, task_id);
  while (true) {
    auto row = segments->step();
    if (!row) return failed("query segments failed: ", row.error());
    if (!*row) return {};
    // Columns are read by index and not in SELECT order; all six values have to be taken before
    // the next step moves to another row.
    auto start = segments->integer(1);
    auto end = segments->integer(2);
    auto speaker = segments->optional_integer(3);
    auto id = segments->text(0);
    auto name = segments->optional_text(5);
    auto text = segments->text(4);
    // The numbers are checked before the texts, so a row with both kinds of error reports the
    // numeric one, and an out-of-range speaker comes before a bad text.
    for (const db::DbError* error :
         {start ? nullptr : &start.error(), end ? nullptr : &end.error(), speaker ? nullptr : &speaker.error()}) {
      if (error != nullptr) return failed("query segments failed: ", *error);
    }
    // NULL is accepted as no speaker. The range test has to precede the narrowing below, where 300
    // would otherwise become 44 in eight bits.
    if (*speaker && (**speaker < 1 || **speaker > 15))
      return std::unexpected(repository_failed("invalid speaker number"));
    for (const db::DbError* error :
         {id ? nullptr : &id.error(), name ? nullptr : &name.error(), text ? nullptr : &text.error()}) {
      if (error != nullptr) return failed("query segments failed: ", *error);
    }
    std::optional<std::uint8_t> number;
    if (*speaker) number = static_cast<std::uint8_t>(**speaker);
    // Each segment is handed over as soon as it is read, so when a later row fails, `take` has
    // already seen the earlier ones.
    take(TranscriptSegment{std::move(*id), as_unsigned(*start), as_unsigned(*end), number, std::move(*name),
                           std::move(*text)});
  }
}

// Holds nothing but the pool: no connection, statement or transaction outlives a call, so
// concurrent calls share no state in this object beyond the pool itself.
class SqliteHistoryRepository final : public HistoryRepository {
 public:
  explicit SqliteHistoryRepository(std::shared_ptr<db::Pool> pool) : pool_(std::move(pool)) {}

  std::expected<void, HistoryError> save_transcription(HistoryRecord record) override {
    log::info(logs::kRepository, "[history][repository] save task_id={} file_name={} segments={}", record.task_id,
              record.file_name, record.segments.size());
    const std::int64_t stamp = repository_clock_ms();
    auto connection = pool_->acquire();
    if (!connection) return failed("begin transaction failed: ", connection.error());
    // IMMEDIATE claims SQLite's write lock at the start, so waiting for another writer happens
    // here and not halfway through the inserts.
    auto transaction = db::Transaction::begin_immediate(**connection);
    if (!transaction) return failed("begin transaction failed: ", transaction.error());

    auto result = (*connection)->prepare(kInsertResult);
    if (!result) return failed("insert result failed: ", result.error());
    std::optional<std::int64_t> size;
    // An unknown size stays empty and is stored as NULL, distinct from a known size of 0.
    if (record.file_size) size = as_signed(*record.file_size);
    result->bind(1, record.task_id)
        .bind(2, record.file_path)
        .bind(3, record.file_name)
        .bind(4, file_kind_text(record.file_kind))
        .bind_optional(5, size)
        .bind(6, as_signed(record.created_at_ms))
        .bind(7, as_signed(record.completed_at_ms))
        .bind(8, stamp);
    if (auto inserted = result->execute(); !inserted) return failed("insert result failed: ", inserted.error());

    auto segment = (*connection)->prepare(kInsertSegment);
    // With no segments the statement is never run, so a failure to prepare it matters only when
    // there is something to insert.
    if (!segment && !record.segments.empty()) return failed("insert segment 0 failed: ", segment.error());
    // The loop index becomes segment_index, starting at 0, and is the sole record of the order of
    // the segments.
    for (std::size_t i = 0; i < record.segments.size(); ++i) {
      const TranscriptSegment& s = record.segments[i];
      std::optional<std::int64_t> speaker;
      // The number must already be within 1..15 here: read_segments refuses a transcript that
      // holds any other.
      if (s.speaker) speaker = *s.speaker;
      // One prepared statement serves all segments. SQLite takes new bindings only after a reset,
      // and all eight parameters are bound again each round, so a speaker or name of the previous
      // segment is not carried over.
      segment->reset();
      segment->bind(1, s.id)
          .bind(2, record.task_id)
          .bind(3, static_cast<std::int64_t>(i))
          .bind(4, as_signed(s.start_ms))
          .bind(5, as_signed(s.end_ms))
          .bind_optional(6, speaker)
          .bind(7, s.text)
          .bind_optional(8, s.speaker_name);
      if (auto inserted = segment->execute(); !inserted) {
        return failed(fmt::format("insert segment {} failed: ", i), inserted.error());
      }
    }
    // Until this succeeds nothing is stored; the "saved" line is therefore logged only afterwards.
    if (auto committed = transaction->commit(); !committed) return failed("commit failed: ", committed.error());
    log::info(logs::kRepository, "[history][repository] saved task_id={}", record.task_id);
    return {};
  }

  std::expected<std::optional<HistoryRecord>, HistoryError> load_transcription(std::string_view task_id) override {
    log::info(logs::kRepository, "[history][repository] get task_id={}", task_id);
    auto connection = pool_->acquire();
    if (!connection) return failed("query result failed: ", connection.error());

    auto result = (*connection)->prepare(kSelectResult);
    if (!result) return failed("query result failed: ", result.error());
    result->bind(1, task_id);
    auto found = result->step();
    if (!found) return failed("query result failed: ", found.error());
    // An unknown id is a successful answer without a record, not an error.
    if (!*found) return std::optional<HistoryRecord>();
    HistoryRecord record;
    if (auto read = read_result_row(*result, record); !read) return failed("query result failed: ", read.error());

    // `result` still stands on its row while the segments are read. An unfinished SELECT keeps
    // SQLite's read transaction open, so the head and the segments come from the same state;
    // finishing `result` earlier would lose that.
    auto read = read_segments(**connection, task_id,
                              [&record](TranscriptSegment segment) { record.segments.push_back(std::move(segment)); });
    if (!read) return std::unexpected(read.error());
    return std::optional<HistoryRecord>(std::move(record));
  }

  // Replaces the base version, which loads the whole transcript first, by a row-by-row read.
  // `visit` runs while the connection is borrowed and the snapshot is open, so a slow visitor
  // holds both. When the call fails midway, the visitor has already received the segments before
  // the failure.
  std::expected<bool, HistoryError> for_each_segment(std::string_view task_id, const SegmentVisitor& visit) override {
    auto connection = pool_->acquire();
    if (!connection) return failed("query result failed: ", connection.error());
    auto snapshot = ReadSnapshot::begin(**connection);
    if (!snapshot) return failed("query result failed: ", snapshot.error());
    // Used just to see whether the id exists; its columns are not read. This tells an unknown id
    // (false) from a transcript without segments (true, with no visits).
    auto result = (*connection)->prepare(kSelectResult);
    if (!result) return failed("query result failed: ", result.error());
    result->bind(1, task_id);
    auto found = result->step();
    if (!found) return failed("query result failed: ", found.error());
    if (!*found) return false;
    auto read = read_segments(**connection, task_id, [&visit](TranscriptSegment segment) { visit(segment); });
    if (!read) return std::unexpected(read.error());
    return true;
  }

  std::expected<std::optional<std::string>, HistoryError> source_path_of(std::string_view task_id) override {
    auto connection = pool_->acquire();
    if (!connection) return failed("query file path failed: ", connection.error());
    auto query = (*connection)->prepare(kSelectSourcePath);
    if (!query) return failed("query file path failed: ", query.error());
    query->bind(1, task_id);
    auto row = query->step();
    if (!row) return failed("query file path failed: ", row.error());
    // No row means the id is not stored; the caller gets nullopt and can tell this from a failed
    // query.
    if (!*row) return std::optional<std::string>();
    auto path = query->text(0);
    if (!path) return failed("query file path failed: ", path.error());
    return std::optional<std::string>(std::move(*path));
  }

  std::expected<std::vector<HistoryListItem>, HistoryError> list_transcriptions() override {
    auto connection = pool_->acquire();
    if (!connection) return failed("query history failed: ", connection.error());
    auto query = (*connection)->prepare(kListHistory);
    if (!query) return failed("query history failed: ", query.error());
    std::vector<HistoryListItem> items;
    while (true) {
      auto row = query->step();
      if (!row) return failed("query history failed: ", row.error());
      if (!*row) break;
      // A record serves as a scratch holder so that the list shares read_result_row with loading;
      // its segments stay empty.
      HistoryRecord head;
      if (auto read = read_result_row(*query, head); !read) return failed("query history failed: ", read.error());
      // The preview follows the seven shared columns. A column added to those moves this index.
      auto preview = query->text(7);
      if (!preview) return failed("query history failed: ", preview.error());
      items.push_back(HistoryListItem{std::move(head.task_id), std::move(head.file_path), std::move(head.file_name),
                                      head.file_kind, head.file_size, head.created_at_ms, head.completed_at_ms,
                                      std::move(*preview)});
    }
    log::info(logs::kRepository, "[history][repository] list count={}", items.size());
    return items;
  }

  std::expected<std::vector<std::string>, HistoryError> search_transcriptions(std::string_view query) override {
    std::string_view trimmed = text::trim_white_space(query);
    auto connection = pool_->acquire();
    if (!connection) return failed("search history failed: ", connection.error());
    // Folded once here; the same needle goes to the registered functions and is bound as ?1 in the
    // statements.
    std::string needle = fold_ascii_case(trimmed);
    // Declared before the statement: the functions must outlive it.
    auto functions = SearchFunctions::register_on(**connection, needle);
    if (!functions) return failed("search history failed: ", functions.error());
    // The sample and the rest are read from one state of the file, as one statement would.
    auto snapshot = ReadSnapshot::begin(**connection);
    if (!snapshot) return failed("search history failed: ", snapshot.error());
    std::vector<std::string> ids;
    std::int64_t last_rowid = 0;
    std::int64_t sampled = 0;
    std::int64_t hits = 0;
    {
      // The inner block finalises the sample statement before the main search is prepared.
      auto sample = (*connection)->prepare(kSearchSample);
      if (!sample) return failed("search history failed: ", sample.error());
      sample->bind(1, needle).bind(2, kSearchSampleSize);
      while (true) {
        auto row = sample->step();
        if (!row) return failed("search history failed: ", row.error());
        if (!*row) break;
        auto rowid = sample->integer(0);
        if (!rowid) return failed("search history failed: ", rowid.error());
        // Recorded for misses as well as hits, since the main search must resume behind the last
        // transcript looked at, not behind the last one found.
        last_rowid = *rowid;
        ++sampled;
        auto hit = sample->optional_integer(2);
        if (!hit) return failed("search history failed: ", hit.error());
        // A NULL result counts as a miss.
        if (hit->value_or(0) == 0) continue;
        ++hits;
        auto id = sample->text(1);
        if (!id) return failed("search history failed: ", id.error());
        ids.push_back(std::move(*id));
      }
    }
    // Fewer rows than the limit means the sample already covered the whole table. With exactly 64
    // transcripts the second search still runs and finds nothing more.
    if (sampled < kSearchSampleSize) return ids;
    // Of 64 sampled transcripts, 32 hits give 64 >= 64 and the index is used; 31 give 62 and the
    // single pass is chosen. Both statements take the same two parameters, so the binding below
    // fits either.
    auto search = (*connection)->prepare(hits * 2 >= sampled ? kSearchEachTranscript : kSearchOnePass);
    if (!search) return failed("search history failed: ", search.error());
    search->bind(1, needle).bind(2, last_rowid);
    auto rest = collect_texts(*search);
    if (!rest) return failed("search history failed: ", rest.error());
    // Both parts are in rowid order and the second starts behind the first, so the joined list is
    // in storage order without duplicates.
    ids.insert(ids.end(), std::make_move_iterator(rest->begin()), std::make_move_iterator(rest->end()));
    return ids;
  }

  std::expected<void, HistoryError> rename_transcription(std::string_view task_id,
                                                         std::string_view file_name) override {
    log::info(logs::kRepository, "[history][repository] rename task_id={} file_name={}", task_id, file_name);
    const std::int64_t stamp = repository_clock_ms();
    auto connection = pool_->acquire();
    if (!connection) return failed("rename failed: ", connection.error());
    auto update = (*connection)->prepare(kRename);
    if (!update) return failed("rename failed: ", update.error());
    update->bind(1, file_name).bind(2, stamp).bind(3, task_id);
    auto changed = update->execute();
    if (!changed) return failed("rename failed: ", changed.error());
    // SQLite counts matched rows even when the value stays the same, so renaming to the current
    // name succeeds and zero means the id is unknown.
    if (*changed == 0) return std::unexpected(HistoryError::result_not_found(std::string(task_id)));
    return {};
  }

  std::expected<std::vector<std::string>, HistoryError> rename_speaker(std::string_view task_id,
                                                                       const std::vector<std::string>& segment_ids,
                                                                       std::string_view name,
                                                                       bool apply_to_all) override {
    const std::string ids_json = json_string_array(segment_ids);
    auto connection = pool_->acquire();
    if (!connection) return failed("begin speaker rename failed: ", connection.error());
    // The check of the chosen segments and the update share one write transaction, so no other
    // writer can change a speaker between the two.
    auto transaction = db::Transaction::begin_immediate(**connection);
    if (!transaction) return failed("begin speaker rename failed: ", transaction.error());

    auto chosen = (*connection)->prepare(kSelectSpeakers);
    if (!chosen) return failed("query speaker segments failed: ", chosen.error());
    chosen->bind(1, task_id).bind(2, ids_json);
    struct Speaker {
      std::optional<std::int64_t> number;
      std::optional<std::string> name;
      bool operator==(const Speaker&) const = default;
    };
    std::vector<Speaker> rows;
    while (true) {
      auto row = chosen->step();
      if (!row) return failed("query speaker segments failed: ", row.error());
      if (!*row) break;
      auto number = chosen->optional_integer(0);
      if (!number) return failed("query speaker segments failed: ", number.error());
      auto current = chosen->optional_text(1);
      if (!current) return failed("query speaker segments failed: ", current.error());
      rows.push_back(Speaker{*number, std::move(*current)});
    }
    // The row count must equal the number of ids asked for: three ids of which one is unknown give
    // two rows and are refused, and so is an id listed twice. The rows must also agree in number
    // and current name, so speaker 2 with a name and speaker 2 without one do not count as one
    // speaker. The emptiness test comes first because front() needs a row.
    const bool one_speaker = !rows.empty() && rows.front().number.has_value() && rows.size() == segment_ids.size() &&
                             std::all_of(rows.begin(), rows.end(), [&](const Speaker& s) { return s == rows.front(); });
    if (!one_speaker) return std::unexpected(HistoryError(HistoryError::Kind::SpeakerNotFound));

    auto update = (*connection)->prepare(apply_to_all ? kRenameSpeakerAll : kRenameSpeakerChosen);
    if (!update) return failed("rename speaker failed: ", update.error());
    if (apply_to_all) {
      // The current name takes part in the match: if the chosen segments are speaker 2 with no
      // name, NULL is bound and the segments of speaker 2 that already have a name stay as they
      // are.
      update->bind(1, name).bind(2, task_id).bind(3, *rows.front().number).bind_optional(4, rows.front().name);
    } else {
      update->bind(1, name).bind(2, task_id).bind(3, ids_json);
    }
    // Holds the ids the UPDATE returned, which with apply_to_all can be more than the caller
    // listed.
    auto changed = collect_texts(*update);
    if (!changed) return failed("rename speaker failed: ", changed.error());

    auto stamp = (*connection)->prepare(kStampResult);
    if (!stamp) return failed("update speaker timestamp failed: ", stamp.error());
    stamp->bind(1, repository_clock_ms()).bind(2, task_id);
    if (auto done = stamp->execute(); !done) return failed("update speaker timestamp failed: ", done.error());
    if (auto committed = transaction->commit(); !committed) {
      return failed("commit speaker rename failed: ", committed.error());
    }
    // The local result carries a different error type, so its value is unwrapped and moved into
    // the returned one.
    return std::move(*changed);
  }

  std::expected<void, HistoryError> update_segment_texts(std::string_view task_id,
                                                         const std::vector<SegmentTextEdit>& edits) override {
    auto connection = pool_->acquire();
    if (!connection) return failed("begin segment text update failed: ", connection.error());
    auto transaction = db::Transaction::begin_immediate(**connection);
    if (!transaction) return failed("begin segment text update failed: ", transaction.error());

    auto update = (*connection)->prepare(kUpdateSegmentText);
    if (!update) return failed("update segment text failed: ", update.error());
    // Edits are applied in list order, so of two edits to the same segment the later one stays. An
    // empty list skips the loop and leaves only the timestamp to be written.
    for (const SegmentTextEdit& edit : edits) {
      update->reset();
      // The segment must belong to this transcript; an id from another one matches no row and ends
      // the call as not found, with the task id in the error.
      update->bind(1, edit.text).bind(2, task_id).bind(3, edit.id);
      auto changed = update->execute();
      if (!changed) return failed("update segment text failed: ", changed.error());
      // Dropping the transaction here rolls back the edits already applied.
      if (*changed == 0) return std::unexpected(HistoryError::result_not_found(std::string(task_id)));
    }
    auto stamp = (*connection)->prepare(kStampResult);
    if (!stamp) return failed("update segment timestamp failed: ", stamp.error());
    stamp->bind(1, repository_clock_ms()).bind(2, task_id);
    if (auto done = stamp->execute(); !done) return failed("update segment timestamp failed: ", done.error());
    if (auto committed = transaction->commit(); !committed) {
      return failed("commit segment text update failed: ", committed.error());
    }
    return {};
  }

  std::expected<void, HistoryError> delete_transcription(std::string_view task_id) override {
    log::info(logs::kRepository, "[history][repository] delete task_id={}", task_id);
    auto connection = pool_->acquire();
    if (!connection) return failed("delete failed: ", connection.error());
    auto remove = (*connection)->prepare(kDelete);
    if (!remove) return failed("delete failed: ", remove.error());
    remove->bind(1, task_id);
    // The number of removed rows is not looked at, so deleting an id that is not stored succeeds,
    // unlike renaming one.
    if (auto done = remove->execute(); !done) return failed("delete failed: ", done.error());
    return {};
  }

  void add_usage(UsageSource source, std::uint64_t duration_ms) override {
    // Clamped so a nonsense duration can never be bound as a negative number.
    const auto duration = static_cast<std::int64_t>(
        std::min<std::uint64_t>(duration_ms, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    // Returns void, which lets the early exits below log and leave in one statement.
    auto warn = [&](const db::DbError& error) {
      log::warn(logs::kRepository, "[history][repository] usage_stats_update_failed source={} error={}",
                usage_source_text(source), error.message());
    };
    auto connection = pool_->acquire();
    if (!connection) return warn(connection.error());
    auto update = (*connection)->prepare(kAddUsage);
    if (!update) return warn(update.error());
    // With a stored total 5 below the maximum and a duration of 10, the total is greater than the
    // maximum minus 10, so it becomes the maximum. The non-negative clamp keeps that subtraction
    // itself from overflowing. The statement is an UPDATE, so it relies on the row of the source
    // being there already.
    update->bind(1, duration).bind(2, usage_source_text(source));
    if (auto done = update->execute(); !done) warn(done.error());
  }

  std::expected<UsageStats, HistoryError> load_usage_stats() override {
    auto connection = pool_->acquire();
    if (!connection) return failed("query usage stats failed: ", connection.error());
    auto query = (*connection)->prepare(kSelectUsage);
    if (!query) return failed("query usage stats failed: ", query.error());
    // Starts at zero, so a source without a row reads as no usage.
    UsageStats stats;
    while (true) {
      auto row = query->step();
      if (!row) return failed("query usage stats failed: ", row.error());
      if (!*row) break;
      auto count = query->integer(1);
      if (!count) return failed("query usage stats failed: ", count.error());
      auto duration = query->integer(2);
      if (!duration) return failed("query usage stats failed: ", duration.error());
      auto source = query->text(0);
      if (!source) return failed("query usage stats failed: ", source.error());
      // Any text other than "recording" fills the file counters. Values are assigned, not summed,
      // so the table is expected to hold one row per source.
      if (*source == "recording") {
        stats.recording_count = as_unsigned(*count);
        stats.recording_duration_ms = as_unsigned(*duration);
      } else {
        stats.file_count = as_unsigned(*count);
        stats.file_duration_ms = as_unsigned(*duration);
      }
    }
    return stats;
  }

 private:
  // Columns 0..6 of the result and list statements.
  static std::expected<void, db::DbError> read_result_row(const db::Statement& row, HistoryRecord& out) {
    // All seven columns are read before `out` is touched, so a failure leaves the record
    // unchanged.
    auto task_id = row.text(0);
    if (!task_id) return std::unexpected(task_id.error());
    auto path = row.text(1);
    if (!path) return std::unexpected(path.error());
    auto name = row.text(2);
    if (!name) return std::unexpected(name.error());
    auto kind = row.text(3);
    if (!kind) return std::unexpected(kind.error());
    auto size = row.optional_integer(4);
    if (!size) return std::unexpected(size.error());
    auto created = row.integer(5);
    if (!created) return std::unexpected(created.error());
    auto completed = row.integer(6);
    if (!completed) return std::unexpected(completed.error());
    out.task_id = std::move(*task_id);
    out.file_path = std::move(*path);
    out.file_name = std::move(*name);
    out.file_kind = file_kind_from_text(*kind);
    // A NULL size writes nothing, so `out` must come in fresh or it would keep an earlier size.
    if (*size) out.file_size = as_unsigned(**size);
    out.created_at_ms = as_unsigned(*created);
    out.completed_at_ms = as_unsigned(*completed);
    return {};
  }

  // Shared ownership keeps the pool alive for as long as the repository exists.
  std::shared_ptr<db::Pool> pool_;
};

}  // namespace

std::int64_t repository_clock_ms() {
  // Wall-clock time since the Unix epoch. It can step backwards when the system clock is set, so a
  // later write may bear a smaller stamp.
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // A clock set before the epoch gives 0, which keeps stamps from being negative.
  return millis < 0 ? 0 : millis;
}

// The class is local to this source file, so callers get it only through this function and see
// just the interface.
std::shared_ptr<HistoryRepository> sqlite_history_repository_new(std::shared_ptr<db::Pool> pool) {
  return std::make_shared<SqliteHistoryRepository>(std::move(pool));
}

}  // namespace brevo::history
