/*
 * Drives the history commands through a real dispatcher and a database-backed repository, and
 * compares their JSON answers with exact strings. A call travels from the fixture's helper to the
 * dispatcher, and its reply comes back through a promise; tests then look at the repository, the
 * disk or the fake app for side effects. The tests share one data folder and database, so task ids
 * and file names carry the running test's name to keep them apart. The managed state and the
 * registered commands must be in place before the first call, which the fixture's setup takes care
 * of.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "app/dispatch/dispatcher.h"
#include "base/core/process_values.h"
#include "history/history_rows.h"
#include "history/history_state.h"
#include "tests/history/history_fixture.h"
#include "tests/support/fake_app_handle.h"

namespace brevo::history {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::make_record;

// Every test of this suite shares one data folder, because the owned recordings folder is a
// process-wide value set once.
const fs::path& shared_data_dir() {
  static brevo::testing_support::TempDir* temp = new brevo::testing_support::TempDir();  // lives for the process
  // A function-local static is initialised once, so the folders are made and the recordings folder
  // registered a single time, however many fixtures ask for the path.
  static const fs::path dir = [] {
    fs::path data = temp->path() / "com.brevoscribe";
    fs::create_directories(data / "recordings");
    set_owned_recordings_dir(data / "recordings");
    return data;
  }();
  return dir;
}

// Gives each test its own app, repository and dispatcher. The database file behind them is the
// shared one, so rows saved by earlier tests in the same process are still there.
class HistoryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = db::init_database(shared_data_dir());
    ASSERT_TRUE(pool) << pool.error().message();
    repo_ = sqlite_history_repository_new(*pool);
    // Commands find the repository through this managed state; without it they answer the "state
    // not managed" error checked further down.
    app_->states().manage(std::make_shared<HistoryModuleState>(HistoryModuleState{repo_}));
    auto table = std::make_shared<CommandTable>();
    register_history_commands(*table);
    dispatcher_ = std::make_unique<Dispatcher>(table);
  }

  // Calls a command the way the bridge does and waits for its one answer.
  CommandOutcome call(const std::string& name, json args, std::shared_ptr<AppHandle> app = nullptr) {
    // A promise cannot be copied, so the reply closure holds it through a shared pointer and stays
    // copyable itself. The reply must come once: a second `set_value` would throw.
    auto answer = std::make_shared<std::promise<CommandOutcome>>();
    auto future = answer->get_future();
    CommandCall c{name, std::move(args), app ? app : app_,
                  CommandReply([answer](const CommandOutcome& o) { answer->set_value(o); })};
    EXPECT_TRUE(dispatcher_->invoke(std::move(c)));
    // Waits without a time limit, so the answer may arrive from another thread. A reply that is
    // never given blocks here, because the local `answer` keeps the promise alive.
    return future.get();
  }
  // Expects success and returns the answer as compact JSON text. On failure it returns the error's
  // text instead, so the caller's comparison shows what came back.
  std::string ok(const std::string& name, json args) {
    auto outcome = call(name, std::move(args));
    EXPECT_TRUE(outcome) << name << ": " << outcome.error().dump();
    return outcome ? outcome->dump() : outcome.error().dump();
  }
  // The mirror of `ok`: expects an error and returns its JSON. The streamed message is evaluated
  // only when the expectation fails, which is when `outcome` does hold a value to print.
  std::string rejected(const std::string& name, json args) {
    auto outcome = call(name, std::move(args));
    EXPECT_FALSE(outcome) << name << " answered " << outcome->dump();
    return outcome ? outcome->dump() : outcome.error().dump();
  }

  // Appends the test's name at the very end, after any extension: "owned.wav" becomes
  // "owned.wav-DeleteRemovesOnlyOwnedRecordings". Two tests can therefore use the same stem, but
  // one test must not reuse a stem for two things.
  std::string unique(const std::string& stem) {
    return stem + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  // Points the app at the folder that also holds the database and the recordings, so app and
  // repository agree on where files are.
  static AppPaths app_paths() {
    AppPaths paths;
    paths.data_dir = shared_data_dir();
    return paths;
  }

  // Initialised while the fixture is constructed, before `SetUp`, so the shared folder already
  // exists when the database is opened.
  brevo::testing_support::FakeApp app_{app_paths()};
  std::shared_ptr<HistoryRepository> repo_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Compared as a whole string, so the key order, code before message, is part of what is checked.
constexpr const char* kNotFound = R"({"code":"410004","message":"转录结果不存在"})";

TEST_F(HistoryCommands, BrowsingAnswersTheRecordsAsJson) {
  // The shared file may hold other tests' transcripts: compare this test's own entries.
  const std::string id = unique("browse");
  // The huge completion time puts this entry ahead of the other tests' records, which complete at
  // 1000 ms. `make_record` sets the creation time one lower, hence 3999999999999 below.
  auto record = make_record(id, {"Alpha", "beta"}, 4'000'000'000'000);
  // Only the first segment gets a speaker, so the full answer shows both a number and an explicit
  // null.
  record.segments[0].speaker = 2;
  record.file_size = 77;
  ASSERT_TRUE(repo_->save_transcription(record));

  auto list = call("list_history", json::object());
  ASSERT_TRUE(list && !list->empty());
  EXPECT_EQ(list->at(0).dump(),  // the newest entry, keys in field order
            R"({"task_id":")" + id + R"(","file_path":"/media/)" + id +
                R"(.wav","file_name":"name","file_kind":"audio","file_size":77,)"
                R"("created_at_ms":3999999999999,"completed_at_ms":4000000000000,"preview":"Alpha beta"})");
  // "ALPHA" finds the text "Alpha", so case does not matter here. The answer is an array of bare
  // task ids with exactly one entry, so no other test in this suite may store a transcript that
  // this query would match.
  EXPECT_EQ(ok("search_history", {{"query", "ALPHA"}}), "[\"" + id + "\"]");
  EXPECT_EQ(ok("search_history", {{"query", "no such words anywhere"}}), "[]");

  // Segment ids are generated when the record is made, so the expected text is pieced together
  // from the record's own ids.
  const std::string full = ok("get_transcription_result", {{"taskId", id}});
  EXPECT_EQ(full, R"({"task_id":")" + id + R"(","file_path":"/media/)" + id +
                      R"(.wav","file_name":"name","file_kind":"audio","file_size":77,"segments":[{"id":")" +
                      record.segments[0].id +
                      R"(","start_ms":0,"end_ms":1000,"speaker":2,"speaker_name":null,"text":"Alpha"},{"id":")" +
                      record.segments[1].id +
                      R"(","start_ms":1000,"end_ms":2000,"speaker":null,"speaker_name":null,"text":"beta"}],)"
                      R"("created_at_ms":3999999999999,"completed_at_ms":4000000000000})");
  EXPECT_EQ(rejected("get_transcription_result", {{"taskId", "never-saved"}}), kNotFound);

  // Nothing in this suite counts usage, and deleting transcripts never changes the counters.
  EXPECT_EQ(ok("get_usage_stats", json::object()),
            R"({"file_count":0,"file_duration_ms":0,"recording_count":0,"recording_duration_ms":0})");
}

// Task "t" is never stored, yet the answers name the bad argument and not a missing transcript:
// arguments are read before the command does its work.
TEST_F(HistoryCommands, ArgumentsAreReadInTheRowOrderBeforeAnythingRuns) {
  struct Case {
    std::string command;
    json args;
    std::string answer;
  };
  // The expected answers include the outer quotes because these errors are plain JSON strings and
  // `rejected` dumps them.
  const Case cases[] = {
      {"get_transcription_result", json::object(),
       R"("invalid args `taskId` for command `get_transcription_result`: command get_transcription_result missing required key taskId")"},
      {"search_history",
       {{"query", 5}},
       R"("invalid args `query` for command `search_history`: invalid type: number, expected a string")"},
      {"rename_transcription_speaker",
       {{"taskId", "t"}, {"segmentIds", {"a"}}, {"name", "n"}, {"applyToAll", "yes"}},
       R"("invalid args `applyToAll` for command `rename_transcription_speaker`: invalid type: string, expected a boolean")"},
      {"update_transcription_segment_texts",
       {{"taskId", "t"}, {"edits", {{{"id", "a"}}}}},
       R"("invalid args `edits` for command `update_transcription_segment_texts`: missing field `text`")"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejected(c.command, c.args), c.answer);

  // This app never had the history state managed. The arguments of the call are valid, so the
  // missing state is what gets reported.
  brevo::testing_support::FakeApp bare;
  auto missing_state = call("delete_history_record", {{"taskId", "t"}}, bare);
  ASSERT_FALSE(missing_state);
  EXPECT_EQ(missing_state.error().get<std::string>(),
            "state not managed for field `state` on command `delete_history_record`. You must call `.manage()` "
            "before using this command");
}

TEST_F(HistoryCommands, RenamingTrimsAndRefusesBadNames) {
  const std::string id = unique("rename");
  ASSERT_TRUE(repo_->save_transcription(make_record(id, {"x"}, 1000, "old")));
  // The spaces at both ends are cut before storing, and a command without a result answers JSON
  // null.
  EXPECT_EQ(ok("rename_history_record", {{"taskId", id}, {"fileName", "  new name "}}), "null");
  EXPECT_EQ(repo_->load_transcription(id).value()->file_name, "new name");
  // Three spaces are trimmed to nothing, so this counts as an empty name and not as one with bad
  // characters.
  EXPECT_EQ(rejected("rename_history_record", {{"taskId", id}, {"fileName", "   "}}),
            R"({"code":"410001","message":"文件名不能为空"})");
  EXPECT_EQ(rejected("rename_history_record", {{"taskId", id}, {"fileName", "a/b"}}),
            R"({"code":"410003","message":"文件名包含不支持的字符"})");
  // Neither refused rename touched the stored name.
  EXPECT_EQ(repo_->load_transcription(id).value()->file_name, "new name");
  EXPECT_EQ(rejected("rename_history_record", {{"taskId", "ghost"}, {"fileName", "x"}}), kNotFound);
}

TEST_F(HistoryCommands, SpeakerRenameAndSegmentEdits) {
  const std::string id = unique("speaker");
  auto record = make_record(id, {"a", "b", "c"});
  // All three segments start with the same speaker number, which gives `applyToAll` a group to
  // work on.
  for (auto& s : record.segments) s.speaker = 4;
  ASSERT_TRUE(repo_->save_transcription(record));
  const std::string s0 = record.segments[0].id, s1 = record.segments[1].id, s2 = record.segments[2].id;

  // Without `applyToAll` only the listed segment changes, although the other two have the same
  // speaker number. The answer lists the ids that were renamed.
  EXPECT_EQ(ok("rename_transcription_speaker",
               {{"taskId", id}, {"segmentIds", {s1}}, {"name", " Ann "}, {"applyToAll", false}}),
            "[\"" + s1 + "\"]");
  auto all = json::parse(
      ok("rename_transcription_speaker", {{"taskId", id}, {"segmentIds", {s0}}, {"name", "Bo"}, {"applyToAll", true}}));
  EXPECT_EQ(all.size(), 2u);  // s0 and s2 share speaker 4 without a name; s1 is Ann now
  // With no segment listed there is no speaker to rename, so the error is about the speaker even
  // though the transcript exists.
  EXPECT_EQ(rejected("rename_transcription_speaker",
                     {{"taskId", id}, {"segmentIds", json::array()}, {"name", "X"}, {"applyToAll", false}}),
            R"({"code":"410008","message":"该说话人不存在"})");
  // 33 characters are one over the limit of 32.
  EXPECT_EQ(rejected("rename_transcription_speaker",
                     {{"taskId", id}, {"segmentIds", {s1}}, {"name", std::string(33, 'x')}, {"applyToAll", false}}),
            R"({"code":"410006","message":"说话人名称最多 32 个字符"})");

  // One edit is an object with an unknown key, which is ignored, and the other an [id, text] pair.
  // The empty text is a valid edit and is stored as such.
  EXPECT_EQ(ok("update_transcription_segment_texts",
               {{"taskId", id},
                {"edits", json::parse(R"([{"id":")" + s0 + R"(","text":"A","note":1},[")" + s2 + R"(",""]])")}}),
            "null");
  // An empty edit list succeeds and changes nothing.
  EXPECT_EQ(ok("update_transcription_segment_texts", {{"taskId", id}, {"edits", json::array()}}), "null");
  // Edits apply together or not at all: the first one names a real segment, but the unknown id in
  // the second fails the call, and segment 1 still reads "b" below.
  EXPECT_EQ(rejected("update_transcription_segment_texts",
                     {{"taskId", id}, {"edits", {{{"id", s1}, {"text", "lost"}}, {{"id", "nope"}, {"text", "x"}}}}}),
            kNotFound);
  auto loaded = repo_->load_transcription(id).value();
  EXPECT_EQ(loaded->segments[0].text, "A");
  EXPECT_EQ(loaded->segments[1].text, "b");
  EXPECT_EQ(loaded->segments[2].text, "");
  EXPECT_EQ(loaded->segments[1].speaker_name, "Ann");
  EXPECT_EQ(loaded->segments[2].speaker_name, "Bo");
}

// Adds real files to the fixture, inside and outside the recordings folder, for the commands that
// delete a source file or grant access to it.
class SourceFiles : public HistoryCommands {
 protected:
  // Creates missing parent folders first. The temporary stream closes at the end of its statement,
  // so the bytes are written before the path is returned.
  fs::path write_file(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "RIFF";
    return path;
  }
  std::string save_with_source(const std::string& stem, const std::string& stored_path) {
    auto record = make_record(unique(stem), {"x"});
    // Replaces the made-up /media path from `make_record`, so the command meets the path exactly
    // as the test wants it stored.
    record.file_path = stored_path;
    EXPECT_TRUE(repo_->save_transcription(record));
    return record.task_id;
  }
  fs::path recordings() const { return shared_data_dir() / "recordings"; }
  // A sibling of the data folder under the same temporary folder, so it is never below
  // recordings/.
  fs::path outside() const { return shared_data_dir().parent_path() / "elsewhere"; }
};

TEST_F(SourceFiles, DeleteRemovesOnlyOwnedRecordings) {
  const fs::path imported = write_file(outside() / unique("imported.mp3"));
  const fs::path owned = write_file(recordings() / unique("owned.wav"));
  const fs::path relative_owned = write_file(recordings() / unique("relative.wav"));

  const std::string a = save_with_source("imported", imported.string());
  const std::string b = save_with_source("owned", owned.string());
  // Stored relative to the data folder; the removal has to resolve "recordings/..." to the same
  // file that was written above.
  const std::string c = save_with_source("relative", "recordings/" + relative_owned.filename().string());
  for (const auto& id : {a, b, c}) EXPECT_EQ(ok("delete_history_record", {{"taskId", id}}), "null");
  EXPECT_TRUE(fs::exists(imported));
  EXPECT_FALSE(fs::exists(owned));
  EXPECT_FALSE(fs::exists(relative_owned));
  EXPECT_EQ(rejected("get_transcription_result", {{"taskId", b}}), kNotFound);
  // Deleting an unknown id succeeds, unlike reading or renaming one, so a repeated delete does no
  // harm.
  EXPECT_EQ(ok("delete_history_record", {{"taskId", "never-saved"}}), "null");
}

// The removal checks and deletes the same canonical path, so links cannot steer it.
TEST_F(SourceFiles, LinksNeverLeadTheRemovalOutsideTheRecordingsFolder) {
  // First case: the stored path lies inside recordings/, but its canonical form lies outside, so
  // the target must stay.
  const fs::path target = write_file(outside() / unique("precious.wav"));
  const fs::path link_inside = recordings() / unique("link.wav");
  fs::create_symlink(target, link_inside);

  // Second case, the other way round: the stored path lies outside, but it resolves to a file
  // inside recordings/, and that file is removed.
  const fs::path owned = write_file(recordings() / unique("real.wav"));
  const fs::path link_outside = outside() / unique("alias.wav");
  fs::create_symlink(owned, link_outside);

  // Third case: the link is a folder in the middle of the path. The last component is an ordinary
  // file, so looking at that alone would not reveal the link.
  const fs::path outside_dir = outside() / unique("dir");
  write_file(outside_dir / "inner.wav");
  const fs::path dir_link = recordings() / unique("dirlink");
  fs::create_directory_symlink(outside_dir, dir_link);

  const std::string via_inside_link = save_with_source("inside-link", link_inside.string());
  const std::string via_outside_link = save_with_source("outside-link", link_outside.string());
  const std::string via_dir_link = save_with_source("dir-link", (dir_link / "inner.wav").string());
  for (const auto& id : {via_inside_link, via_outside_link, via_dir_link}) {
    EXPECT_EQ(ok("delete_history_record", {{"taskId", id}}), "null");
  }
  EXPECT_TRUE(fs::exists(target)) << "a link inside recordings/ must not delete its target";
  // `symlink_status` looks at the link itself. `exists` would follow it and answer false, since
  // its target has just been removed.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link_outside))) << "nothing outside recordings/ is deleted";
  EXPECT_FALSE(fs::exists(owned)) << "the checked canonical file inside recordings/ is the one removed";
  EXPECT_TRUE(fs::exists(outside_dir / "inner.wav"));
}

TEST_F(SourceFiles, PlaybackGrantsExactlyTheSourceFile) {
  const fs::path media = write_file(outside() / unique("talk.m4a"));
  const std::string id = save_with_source("play", media.string());
  // Dumping the path through json adds the quotes and escapes that the command's answer has too.
  const std::string expected = json(media.string()).dump();
  EXPECT_EQ(ok("allow_source_playback", {{"taskId", id}}), expected);
  EXPECT_EQ(ok("allow_source_playback", {{"taskId", id}}), expected);
  // Comparing the whole set shows that the file alone was granted, not its folder, and that asking
  // twice leaves one entry.
  EXPECT_EQ(app_->assets, std::set<fs::path>{media});

  // A relative stored path is answered as the absolute path of the file under the data folder.
  const fs::path recorded = write_file(recordings() / unique("rel.wav"));
  const std::string relative = save_with_source("rel", "recordings/" + recorded.filename().string());
  EXPECT_EQ(ok("allow_source_playback", {{"taskId", relative}}), json(recorded.string()).dump());

  // `gone` names a file that was never written, while `folder` names a directory that exists. Both
  // count as missing, because the source must be a file.
  const std::string gone = save_with_source("gone", (outside() / "missing.wav").string());
  const std::string folder = save_with_source("folder", outside().string());
  for (const auto& id_missing : {gone, folder}) {
    EXPECT_EQ(rejected("allow_source_playback", {{"taskId", id_missing}}),
              R"({"code":"410009","message":"原文件不存在"})");
  }
  EXPECT_EQ(rejected("allow_source_playback", {{"taskId", "ghost"}}), kNotFound);
  // The two grants are `media` and `recorded`; the refused calls added nothing.
  EXPECT_EQ(app_->assets.size(), 2u);
}

}  // namespace
}  // namespace brevo::history
