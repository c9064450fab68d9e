/*
 * Starts databases in temporary folders and checks what the migrations leave in the file. Many
 * tests go through init_database, which creates the folder, opens the database and runs pending
 * migrations. Others first apply a chosen number of migrations over a raw connection, to stand in
 * for an older installation, and then start normally on the same file. The schema_migrations table
 * links such runs: its versions, checksums and success flags decide what is applied or refused.
 * The Schema fixture adds a transcript with dependent rows to probe constraints and cascades.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "db/database.h"
#include "db/migrations.h"
#include "tests/db/sql_helpers.h"
#include "tests/db/temp_dir.h"

namespace brevo::db {
namespace {

using testing_support::exec_ok;
using testing_support::scalar;
using testing_support::scalar_text;
using testing_support::TempDir;

// A failed start is reported here with its message, without ending the test, and comes back as
// null, so that a caller can assert on the pool before using it.
std::shared_ptr<Pool> open_ok(const std::filesystem::path& dir) {
  auto pool = init_database(dir);
  if (!pool) ADD_FAILURE() << pool.error().message();
  return pool.value_or(nullptr);
}

std::unique_ptr<Connection> raw_connection(const std::filesystem::path& file) {
  ConnectOptions options;
  options.file = file;
  auto connection = Connection::open(options);
  if (!connection) ADD_FAILURE() << connection.error().message();
  return std::move(*connection);
}

// The checksums of released migrations must never change: every installed database compares
// them at start-up and refuses to start on a difference.
TEST(Migrations, EmbeddedTextsAreFrozenAndUseCrlf) {
  const char* pinned[] = {
      "be47ae4c4c33fc5b05b63a2e800ea6125cfd7b73ef76c37fd412037229352c707ee30a5cc36261c143d40eeffe69bb91",
      "4f18c991bc582c31da71d336324da24dfe36aecb6b2985738afd3fec5e477e440089dafc73ef4534978e617d4f824217",
      "646b29a7ce07b381250829ec6c440e41831c0a743a980d2e217b6a57947f3d2cba6eee516907e1763a27b44f356f7854",
      "f10a36274a989a88d7f205745f39c6f37d778988d664c48de12584752a7bdf943e893f26bd0fa1983cb2f56437af0d13",
  };
  auto migrations = embedded_migrations();
  // This check has to be fatal, because the loop indexes both arrays by migration and a longer
  // list would read past their ends. A new migration needs an entry in each array and a new size
  // here.
  ASSERT_EQ(migrations.size(), 4u);
  const char* descriptions[] = {"initial", "ai results", "speaker names", "usage stats"};
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    EXPECT_EQ(migrations[i].version, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(migrations[i].description, descriptions[i]);
    EXPECT_EQ(to_hex(migrations[i].checksum()), pinned[i]) << "migration " << i + 1;
    const std::string_view sql = migrations[i].sql;
    // Walks from line feed to line feed. The comparison at > 0 comes first so that a feed at the
    // very start fails the test instead of reading before the text.
    for (std::size_t at = sql.find('\n'); at != std::string_view::npos; at = sql.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && sql[at - 1] == '\r') << "bare line feed in migration " << i + 1;
    }
  }
}

TEST(Migrations, FirstStartCreatesFoldersFileAndFullSchema) {
  TempDir temp;
  const auto data_dir = temp / "a" / "b" / "com.brevoscribe";
  auto pool = open_ok(data_dir);
  ASSERT_TRUE(pool);
  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir / "velmorante.db"));
  EXPECT_EQ(pool->open_connections(), 1u);

  auto connection = pool->acquire();
  ASSERT_TRUE(connection);
  auto& c = **connection;
  EXPECT_EQ(scalar(c, "SELECT count(*) FROM schema_migrations WHERE success"), 4);
  EXPECT_EQ(scalar(c, "SELECT min(execution_time) >= 0 FROM schema_migrations"), 1);
  for (const Migration& m : embedded_migrations()) {
    auto query = c.prepare("SELECT checksum, description FROM schema_migrations WHERE version = ?");
    query->bind(1, m.version);
    ASSERT_TRUE(query->step().value());
    auto sum = m.checksum();
    EXPECT_EQ(query->blob(0).value(), std::vector<std::uint8_t>(sum.begin(), sum.end()));
    EXPECT_EQ(query->text(1).value(), m.description);
  }
  EXPECT_EQ(scalar_text(c,
                        "SELECT group_concat(source || ':' || count || ':' || duration_ms, ',') FROM "
                        "(SELECT * FROM usage_stats ORDER BY source)"),
            "file:0:0,recording:0:0");
  EXPECT_EQ(scalar(c,
                   "SELECT count(*) FROM pragma_index_list('transcription_segments') WHERE "
                   "name = 'idx_transcription_segments_order' AND \"unique\""),
            1);
  EXPECT_EQ(scalar(c,
                   "SELECT count(*) FROM pragma_index_list('transcription_results') WHERE "
                   "name = 'idx_transcription_results_completed_at'"),
            1);
  EXPECT_EQ(scalar_text(c, "PRAGMA journal_mode"), "wal");
}

TEST(Migrations, SecondStartAppliesNothing) {
  TempDir temp;
  std::string before;
  {
    auto pool = open_ok(temp.path());
    auto c = pool->acquire();
    // Joins version, installation time and run time into one text, so a record written again would
    // change it. The enclosing block lets go of the first pool before the second start.
    before = scalar_text(**c, "SELECT group_concat(version || installed_on || execution_time) FROM schema_migrations");
  }
  auto pool = open_ok(temp.path());
  ASSERT_TRUE(pool);
  auto c = pool->acquire();
  EXPECT_EQ(scalar_text(**c, "SELECT group_concat(version || installed_on || execution_time) FROM schema_migrations"),
            before);
  EXPECT_EQ(scalar(**c, "SELECT count(*) FROM usage_stats"), 2);
}

TEST(Migrations, DatabaseAtVersionThreeGetsOnlyTheFourth) {
  TempDir temp;
  {
    auto connection = raw_connection(temp / "velmorante.db");
    ASSERT_TRUE(run_migrations(*connection, embedded_migrations().first(3)));
    // The value 12345 marks the three existing records. If the next start rewrote them or ran them
    // again, fewer than three would still carry it.
    exec_ok(*connection, "UPDATE schema_migrations SET execution_time = 12345");
  }
  auto pool = open_ok(temp.path());
  ASSERT_TRUE(pool);
  auto c = pool->acquire();
  EXPECT_EQ(scalar(**c, "SELECT count(*) FROM schema_migrations WHERE execution_time = 12345"), 3);
  EXPECT_EQ(scalar(**c, "SELECT count(*) FROM schema_migrations"), 4);
  EXPECT_EQ(scalar(**c, "SELECT count(*) FROM usage_stats"), 2);
}

TEST(Migrations, SpeakerNameColumnIsNullForRowsOlderThanIt) {
  TempDir temp;
  {
    auto connection = raw_connection(temp / "velmorante.db");
    ASSERT_TRUE(run_migrations(*connection, embedded_migrations().first(2)));
    // These inserts have no column list, so their values must fit the tables as of version 2. The
    // segment has seven values; once the third migration adds speaker_name, this form would no
    // longer match.
    exec_ok(*connection,
            "INSERT INTO transcription_results VALUES ('t', '/a.wav', 'a', 'audio', NULL, 1, 2, 3);"
            "INSERT INTO transcription_segments VALUES ('s', 't', 0, 0, 10, 1, 'hello');");
  }
  auto pool = open_ok(temp.path());
  ASSERT_TRUE(pool);
  auto c = pool->acquire();
  EXPECT_EQ(scalar(**c, "SELECT speaker_name IS NULL FROM transcription_segments WHERE id = 's'"), 1);
}

TEST(Migrations, RefusesHistoryItDoesNotKnow) {
  struct Case {
    const char* name;
    const char* tamper;
    const char* expected_detail;
  };
  // Each case adds or alters one record of a complete history: a version beyond the embedded ones,
  // a different checksum, or a step marked as unsuccessful. The detail is the version that the
  // error message must name.
  const Case cases[] = {
      {"newer version",
       "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
       "VALUES (5, 'future', TRUE, x'00', 0)",
       "migration 5"},
      {"changed checksum", "UPDATE schema_migrations SET checksum = x'0102' WHERE version = 2", "migration 2"},
      {"partly applied", "UPDATE schema_migrations SET success = FALSE WHERE version = 3", "migration 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    ASSERT_TRUE(open_ok(temp.path()));
    // The temporary connection lives until the end of this statement, so it is closed before the
    // next start. The pool from the line before is gone by then too.
    exec_ok(*raw_connection(temp / "velmorante.db"), c.tamper);
    auto again = init_database(temp.path());
    ASSERT_FALSE(again);
    // init_database puts this prefix in front; run_migrations called directly, as in the next
    // test, begins with the failing migration instead.
    EXPECT_TRUE(again.error().message().starts_with("failed to run migrations: ")) << again.error().message();
    EXPECT_NE(again.error().message().find(c.expected_detail), std::string::npos) << again.error().message();
  }
}

// A migration whose SQL fails part-way leaves nothing behind: not its first statements, not a
// record of itself; the next start can apply a mended version.
TEST(Migrations, AFailingMigrationRollsBackWhole) {
  TempDir temp;
  auto connection = raw_connection(temp / "velmorante.db");
  ASSERT_TRUE(run_migrations(*connection, embedded_migrations()));
  // Copied so that a fifth migration can be appended. The first four are already applied, so the
  // next run has just the fifth to carry out.
  std::vector<Migration> migrations(embedded_migrations().begin(), embedded_migrations().end());
  migrations.push_back({5, "broken",
                        "CREATE TABLE extra (a INTEGER);\r\n"
                        "ALTER TABLE usage_stats ADD COLUMN note TEXT;\r\n"
                        "UPDATE usage_stats SET count = 7;\r\n"
                        "INSERT INTO no_such_table VALUES (1);\r\n"});
  auto failed = run_migrations(*connection, migrations);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("while executing migration 5: ")) << failed.error().message();
  EXPECT_NE(failed.error().message().find("no_such_table"), std::string::npos) << failed.error().message();

  // A transaction left open would show up here, and the queries below would then read its
  // uncommitted state.
  EXPECT_TRUE(connection->in_autocommit());
  EXPECT_EQ(scalar(*connection, "SELECT count(*) FROM sqlite_master WHERE name = 'extra'"), 0);
  EXPECT_EQ(scalar(*connection, "SELECT count(*) FROM pragma_table_info('usage_stats') WHERE name = 'note'"), 0);
  // The script had set both counts to 7, so without the rollback the sum would be 14.
  EXPECT_EQ(scalar(*connection, "SELECT sum(count) FROM usage_stats"), 0);
  EXPECT_EQ(scalar(*connection, "SELECT count(*) FROM schema_migrations"), 4);

  // The text of version 5 may change because no record of it was kept; with a record, the
  // differing checksum would be refused.
  migrations.back().sql = "CREATE TABLE extra (a INTEGER);\r\n";
  ASSERT_TRUE(run_migrations(*connection, migrations));
  EXPECT_EQ(scalar(*connection, "SELECT count(*) FROM schema_migrations WHERE version = 5 AND success"), 1);
}

TEST(Migrations, ReportsFolderAndOpenFailuresWithTheirPrefixes) {
  TempDir temp;
  std::ofstream(temp / "plain-file") << "x";
  auto no_dir = init_database(temp / "plain-file" / "data");
  ASSERT_FALSE(no_dir);
  EXPECT_TRUE(no_dir.error().message().starts_with("failed to create db dir: ")) << no_dir.error().message();

  std::filesystem::create_directories(temp / "data" / "velmorante.db");  // a folder where the file belongs
  // The data folder exists by now, so the folder step succeeds and the failure comes from opening
  // the database.
  auto no_open = init_database(temp / "data");
  ASSERT_FALSE(no_open);
  EXPECT_TRUE(no_open.error().message().starts_with("failed to open sqlite: ")) << no_open.error().message();
}

class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_ = open_ok(temp_.path());
    ASSERT_TRUE(pool_);
    auto c = pool_->acquire();
    // The transcript goes in first, because the other two rows refer to it and foreign keys are
    // enforced. Leaving speaker_name out of the column list keeps it null.
    exec_ok(**c,
            "INSERT INTO transcription_results VALUES ('t', '/a.wav', 'a', 'audio', NULL, 1, 2, 3);"
            "INSERT INTO transcription_segments (id, task_id, segment_index, start_ms, end_ms, speaker, text) "
            "VALUES ('s0', 't', 0, 0, 10, 1, 'x');"
            "INSERT INTO ai_results VALUES ('t', '# md', 'official', 'm', NULL, NULL, 5);");
  }
  // Declared before the pool, so it is destroyed after it: the pool is released while the folder
  // object still exists.
  TempDir temp_;
  std::shared_ptr<Pool> pool_;
};

TEST_F(Schema, ChecksRefuseWhatTheTablesForbid) {
  const std::string segment =
      "INSERT INTO transcription_segments (id, task_id, segment_index, start_ms, end_ms, "
      "speaker, text, speaker_name) VALUES ";
  struct Case {
    std::string sql;
    bool accepted;
  };
  // Many cases sit on either side of a limit: speakers 0 and 16 are refused while 15 is accepted,
  // an end equal to the start passes but an earlier one does not, and a name may have 32
  // characters but not 33.
  const Case cases[] = {
      {segment + "('a', 't', 1, 0, 1, 0, 'x', NULL)", false},
      {segment + "('a', 't', 1, 0, 1, 16, 'x', NULL)", false},
      {segment + "('a', 't', 1, 0, 1, NULL, 'x', NULL)", true},
      {segment + "('a', 't', 1, 0, 1, 15, 'x', NULL)", true},
      {segment + "('a', 't', 1, 5, 4, 1, 'x', NULL)", false},
      {segment + "('a', 't', 1, 5, 5, 1, 'x', NULL)", true},
      {segment + "('a', 't', 1, 0, 1, 1, 'x', '')", false},
      {segment + "('a', 't', 1, 0, 1, 1, 'x', '   ')", false},
      {segment + "('a', 't', 1, 0, 1, 1, 'x', '" + std::string(32, 'n') + "')", true},
      {segment + "('a', 't', 1, 0, 1, 1, 'x', '" + std::string(33, 'n') + "')", false},
      // 32 characters of three bytes each: the check counts characters.
      {segment + "('a', 't', 1, 0, 1, 1, 'x', '" +
           [] {
             std::string s;
             for (int i = 0; i < 32; ++i) s += "名";
             return s;
           }() +
           "')",
       true},
      {segment + "('a', 't', 0, 0, 1, 1, 'x', NULL)", false},        // same segment_index as s0
      {segment + "('a', 'missing', 0, 0, 1, 1, 'x', NULL)", false},  // foreign key
      {"INSERT INTO transcription_results VALUES ('u', '/b', 'b', 'image', NULL, 1, 2, 3)", false},
      {"INSERT INTO transcription_results VALUES ('u', '/b', 'b', 'video', NULL, 1, 2, 3)", true},
      {"INSERT INTO ai_results VALUES ('t2', 'm', 'other', 'm', NULL, NULL, 5)", false},
      {"INSERT INTO usage_stats VALUES ('live', 0, 0)", false},
  };
  for (const Case& c : cases) {
    auto connection = pool_->acquire();
    // The savepoint undoes an accepted insert, so later cases can reuse id 'a' and segment_index
    // 1. ROLLBACK TO keeps the savepoint itself open; RELEASE ends it, so the connection goes back
    // without a transaction.
    exec_ok(**connection, "SAVEPOINT probe");
    auto done = (*connection)->execute_script(c.sql);
    EXPECT_EQ(done.has_value(), c.accepted) << c.sql;
    exec_ok(**connection, "ROLLBACK TO probe; RELEASE probe");
  }
}

TEST_F(Schema, DeletingATranscriptCascadesOnEveryConnection) {
  // Hold three connections so the delete runs on a fresh one: each must enforce foreign keys.
  auto a = pool_->acquire(), b = pool_->acquire(), c = pool_->acquire(), d = pool_->acquire();
  // SQLite keeps this setting per connection, hence the check on all four. The three stars go
  // through the pointer, the result and the pooled handle.
  for (auto* held : {&a, &b, &c, &d}) EXPECT_EQ(scalar(***held, "PRAGMA foreign_keys"), 1);
  exec_ok(**d, "UPDATE usage_stats SET count = 7");
  exec_ok(**d, "DELETE FROM transcription_results WHERE task_id = 't'");
  EXPECT_EQ(scalar(**a, "SELECT count(*) FROM transcription_segments"), 0);
  EXPECT_EQ(scalar(**a, "SELECT count(*) FROM ai_results"), 0);
  // Usage counts do not depend on transcripts: both rows keep the 7 set above, and 7 + 7 = 14.
  EXPECT_EQ(scalar(**a, "SELECT sum(count) FROM usage_stats"), 14);
}

}  // namespace
}  // namespace brevo::db
