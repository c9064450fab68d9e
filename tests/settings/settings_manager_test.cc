/*
 * Exercises the settings store against real folders: first start, migration, failed and
 * interrupted saves, concurrent changes and module start-up. Each test makes its own temporary
 * folder, opens a manager on it, changes settings through update_settings(), and then compares the
 * file on disk with the value in memory. The recurring rule is that both hold the last successful
 * save, and that no temporary file stays behind. Failures are produced with operating system means
 * such as size limits, immutable files and a killed child process, so guards that alter process or
 * file state must be released before the results are checked.
 */
#include "settings/settings_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <unistd.h>
#include <iostream>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "base/log/log.h"
#include "settings/settings_format.h"
#include "settings/settings_module.h"
#include "tests/settings/settings_test_support.h"

namespace brevo::settings {
namespace {

using testing::fixed_defaults;
using testing::mask_uuids;
using testing::read_file;
using testing::TempDir;
using testing::UnwritableFolder;
using testing::write_file;
namespace fs = std::filesystem;

// Returns null after recording the failure, because ASSERT cannot be used in a function that
// returns a value. Callers assert on the pointer before using it.
std::unique_ptr<SettingsManager> open_ok(const fs::path& data_dir) {
  auto manager = SettingsManager::open(data_dir, false, fixed_defaults());
  EXPECT_TRUE(manager) << (manager ? "" : manager.error().detail());
  return manager ? std::move(*manager) : nullptr;
}

// Builds the whole expected file, with "<uuid>" where identifiers stand, to be compared with text
// that went through mask_uuids(). The model root is the one value that depends on the folder.
std::string expected_first_file(const fs::path& data_dir) {
  std::string provider_template = R"(
        {
          "id": "<uuid>",
          "preset_id": "PRESET",
          "is_builtin": true,
          "name": "NAME",
          "protocol": "openai_chat_completions",
          "api_base_url": "URL",
          "models": [
            {
              "id": "MODEL_ID",
              "name": "MODEL_NAME"
            }
          ],
          "config": {
            "max_output_tokens": null,
            "output_token_parameter": "PARAM",
            "reasoning_effort": "default"
          },
          "credential_ref": null
        })";
  auto fill = [&](std::vector<std::pair<std::string, std::string>> values) {
    std::string out = provider_template;
    // Replaces the first match only, which is enough because each placeholder is searched once.
    // "NAME" is also part of "MODEL_NAME", but the provider's name comes earlier in the template,
    // so the right one is hit. A key that is not found would make replace() throw.
    for (auto& [key, value] : values) out.replace(out.find(key), key.size(), value);
    return out;
  };
  return R"({
  "schema_version": 6,
  "general": {
    "speaker_diarization_enabled": false,
    "transcription_language": "auto",
    "auto_start_enabled": false,
    "ui_locale": "system",
    "ui_theme": "system",
    "recording_source": {
      "kind": "microphone",
      "device": null
    },
    "recording_dir": "/home/u/Documents/Brevoscribe/Recordings"
  },
  "model": {
    "model_root": ")" +
         (data_dir / "models").string() + R"(",
    "default_asr_model_id": "sensevoice-small"
  },
  "mcp": {
    "enabled": false
  },
  "software_update": {
    "check_on_startup_enabled": true
  },
  "ai": {
    "default_model": null,
    "byok": {
      "providers": [)" +
         fill({{"PRESET", "deepseek"},
               {"NAME", "DeepSeek"},
               {"URL", "https://api.deepseek.com"},
               {"MODEL_ID", "deepseek-flash"},
               {"MODEL_NAME", "DeepSeek Flash"},
               {"PARAM", "max_tokens"}}) +
         "," +
         fill({{"PRESET", "openai"},
               {"NAME", "OpenAI"},
               {"URL", "https://api.openai.com/v1"},
               {"MODEL_ID", "gpt-6.1-sol"},
               {"MODEL_NAME", "GPT-6.1 Sol"},
               {"PARAM", "max_completion_tokens"}}) +
         R"(
      ]
    }
  },
  "analytics": {
    "enabled": true,
    "install_id": "<uuid>"
  }
})";
}

TEST(SettingsStore, FirstStartWritesTheExactFirstFile) {
  TempDir temp;
  // Neither of these two folders exists yet, so opening has to create the whole path.
  fs::path data_dir = temp.path() / "share" / "com.brevoscribe";
  auto log_dir = temp.path() / "logs";
  // The sink has to be in place before the manager opens, since the messages checked below are
  // logged during the open.
  ASSERT_TRUE(log::install_file_sink({.dir = log_dir, .app_name = "settings-test"}));
  auto manager = open_ok(data_dir);
  ASSERT_TRUE(manager);
  std::string text = read_file(data_dir / "settings.json");
  EXPECT_EQ(mask_uuids(text), expected_first_file(data_dir));
  std::string install_id = manager->read_settings_snapshot().analytics.install_id;
  // Index 14 is the UUID version digit, so the install identifier is a random version 4 one,
  // unlike the version 7 identifiers of the built-in providers.
  EXPECT_EQ(install_id[14], '4');
  // Index 19 starts the fourth group (8+1+4+1+4+1 characters come before it). Its two top bits are
  // binary 10, which leaves 8, 9, a or b.
  EXPECT_TRUE(install_id[19] == '8' || install_id[19] == '9' || install_id[19] == 'a' || install_id[19] == 'b');

  // Messages may still be buffered, so they are flushed before the log file is read.
  log::flush();
  std::string log_text = read_file(log_dir / "settings-test.log");
  auto created = log_text.find("[settings] create default model_root=" + (data_dir / "models").string() +
                               " default_asr=sensevoice-small");
  auto saved = log_text.find("[settings] saved schema=6 model_root=");
  auto initialized =
      log_text.find("[settings][manager] initialized path=" + (data_dir / "settings.json").string() + " schema=6");
  EXPECT_NE(created, std::string::npos);
  // npos is the largest possible position, so this check alone would pass if the "saved" message
  // were absent; the next comparison then fails. The last position has no such successor and needs
  // its own check against npos.
  EXPECT_LT(created, saved);
  EXPECT_LT(saved, initialized);
  EXPECT_NE(initialized, std::string::npos);
  // A first start writes its defaults and must not report them as loaded from a file.
  EXPECT_EQ(log_text.find("[settings] loaded schema="), std::string::npos);

  // A second start reads the same file and does not rewrite it.
  auto again = open_ok(data_dir);
  ASSERT_TRUE(again);
  EXPECT_EQ(read_file(data_dir / "settings.json"), text);
  // The snapshots can be equal only if the second manager took the identifiers from the file.
  EXPECT_EQ(again->read_settings_snapshot(), manager->read_settings_snapshot());

  // The identifier belongs to the data folder, so a second folder gets a different one.
  TempDir other;
  auto elsewhere = open_ok(other.path());
  EXPECT_NE(elsewhere->read_settings_snapshot().analytics.install_id, install_id);
}

TEST(SettingsStore, MigrationPaths) {
  const std::string body =
      R"("general":{"auto_start_enabled":true,"ui_theme":"dark"},"model":{"model_root":"/m","default_asr_model_id":"MODEL"},"mcp":{"enabled":true})";
  struct Case {
    std::string name;
    std::uint32_t schema;
    std::string model;
    // Whether opening the store has to write the file back.
    bool rewritten;
    std::uint32_t schema_after;
    std::string model_after;
  };
  // Two independent conditions cause a rewrite: a schema below 6, or a model id exactly equal to
  // the retired one. The schema is raised but never lowered, so 9 stays 9 even when the model is
  // replaced. The near misses, one with a trailing space and one in upper case, pin the exact
  // comparison.
  const std::vector<Case> cases = {
      {"older schema raised", 5, "m1", true, 6, "m1"},
      {"schema zero raised", 0, "m1", true, 6, "m1"},
      {"current schema read only", 6, "m1", false, 6, "m1"},
      {"newer schema kept", 7, "m1", false, 7, "m1"},
      {"retired model replaced", 6, "paraformer-large-zh-cn-contextual", true, 6, "sensevoice-small"},
      {"retired model replaced at newer schema", 9, "paraformer-large-zh-cn-contextual", true, 9, "sensevoice-small"},
      {"near miss kept", 6, "paraformer-large-zh-cn-contextual ", false, 6, "paraformer-large-zh-cn-contextual "},
      {"upper case kept", 6, "PARAFORMER-LARGE-ZH-CN-CONTEXTUAL", false, 6, "PARAFORMER-LARGE-ZH-CN-CONTEXTUAL"},
  };
  for (const auto& c : cases) {
    TempDir temp;
    std::string doc = "{\"schema_version\":" + std::to_string(c.schema) + "," + body + "}";
    // The search is case sensitive, so it passes over the lower-case keys and finds the 5-letter
    // placeholder.
    doc.replace(doc.find("MODEL"), 5, c.model);
    write_file(temp.path() / "settings.json", doc);
    auto manager = open_ok(temp.path());
    ASSERT_TRUE(manager) << c.name;
    AppSettings s = manager->read_settings_snapshot();
    EXPECT_EQ(s.schema_version, c.schema_after) << c.name;
    EXPECT_EQ(s.model.default_asr_model_id, c.model_after) << c.name;
    EXPECT_TRUE(s.general.auto_start_enabled) << c.name;
    EXPECT_EQ(s.general.ui_theme, UiTheme::Dark) << c.name;
    std::string after = read_file(temp.path() / "settings.json");
    if (c.rewritten) {
      // The raised file holds every section, and what is in memory is exactly what is on disk.
      auto reread = read_app_settings(after, fixed_defaults());
      ASSERT_TRUE(reread) << c.name;
      // The document had no "ai" or "analytics", so equality also means that the identifiers made
      // during the open are the ones that were saved.
      EXPECT_EQ(*reread, s) << c.name;
      EXPECT_NE(after.find("\"analytics\": {"), std::string::npos) << c.name;
    } else {
      // Byte-for-byte equality shows that opening alone does not store the defaults, even though
      // this document lacks several sections.
      EXPECT_EQ(after, doc) << c.name;
    }
  }
}

TEST(SettingsStore, UnreadableFileStopsTheOpenAndIsNeverTouched) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string detail_prefix;
  };
  // Each entry puts something unusable at the settings path itself. The last two show that a path
  // which exists but cannot be read as a file counts as a read failure, not as a first start that
  // may write defaults there.
  const std::vector<Case> cases = {
      {"truncated json", [](const fs::path& p) { write_file(p, R"({"schema_version":6,"general":{"auto_st)"); },
       "解析应用设置失败: EOF while parsing a string"},
      {"empty file", [](const fs::path& p) { write_file(p, ""); }, "解析应用设置失败: EOF while parsing a value"},
      {"byte order mark", [](const fs::path& p) { write_file(p, "\xEF\xBB\xBF{}"); },
       "解析应用设置失败: expected value at line 1 column 1"},
      {"folder in its place", [](const fs::path& p) { fs::create_directories(p / "inner"); }, "读取应用设置失败: "},
      {"dangling link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "gone.json", p); },
       "读取应用设置失败: "},
  };
  for (const auto& c : cases) {
    TempDir temp;
    fs::path path = temp.path() / "settings.json";
    c.make(path);
    // symlink_status() looks at the link itself; status() would follow the dangling link and
    // report that nothing is there.
    auto before_type = fs::symlink_status(path).type();
    // Contents can be compared for regular files only; for the folder and the link the type has to
    // do.
    std::string before = fs::is_regular_file(path) ? read_file(path) : "";
    auto manager = SettingsManager::open(temp.path(), false, fixed_defaults());
    ASSERT_FALSE(manager) << c.name;
    // Read failures carry this code, while the failed saves further down carry 412002.
    EXPECT_EQ(manager.error().code(), "412001") << c.name;
    EXPECT_EQ(manager.error().message(), "设置读取失败") << c.name;
    // Only the start is compared, because the rest is a position or a system message.
    EXPECT_TRUE(manager.error().detail().starts_with(c.detail_prefix)) << c.name << ": " << manager.error().detail();
    EXPECT_EQ(fs::symlink_status(path).type(), before_type) << c.name;
    if (before_type == fs::file_type::regular) {
      EXPECT_EQ(read_file(path), before) << c.name;
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(temp.path())) ++entries;
    // The one entry is what the case itself put there.
    EXPECT_EQ(entries, 1u) << c.name << ": no temporary or new file is left";
  }
}

// Fails the save's writes beyond `bytes` (the file size limit: write() then fails with EFBIG);
// the limit and the signal's disposition come back with the object.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, not just for the settings file, so the object should
  // live no longer than the save under test.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Exceeding the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, write() returns an error that the store can report.
    saved_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // The limit is lifted before the signal's old handling returns, so no write in between can end
  // the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_signal_);
  }
  // A copy would restore the saved values a second time, perhaps while another limit is in force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t saved_signal_ = SIG_DFL;
};

// Makes one file immutable, so even root cannot replace it, and undoes it.
class ImmutableFile {
 public:
  // The initialiser moves the path into place before set() opens it.
  explicit ImmutableFile(fs::path file) : file_(std::move(file)) { applied_ = set(true); }
  // The flag has to be cleared before the temporary folder is removed, since an immutable file
  // cannot be deleted.
  ~ImmutableFile() {
    if (applied_) set(false);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  // False when the flag could not be set, for lack of rights or of file system support; the caller
  // then has no failure to test.
  bool applied() const { return applied_; }

 private:
  bool set(bool on) {
    // A read-only descriptor is enough, because the flags are changed through ioctl and not by
    // writing to the file.
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first so that the other bits survive the change.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // Skipped when reading the flags failed, because `flags` would then hold just the one bit and
    // wipe the others.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path file_;
  bool applied_ = false;
};

// Counts direct children, names starting with a dot included, so a leftover ".tmp" file shows up.
std::size_t entries_in(const fs::path& folder) {
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator(folder)) ++entries;
  return entries;
}

// Each step of saving can fail for real: the temporary file cannot be made, its contents cannot
// be written out, or it cannot replace the old file. Each time the old file and the value in
// memory stay as they were, the cause is reported, and no temporary file is left.
TEST(SettingsStore, FailedSaveChangesNeitherFileNorMemory) {
  struct Case {
    std::string name;
    std::string detail_prefix;
    // shared_ptr<void> can hold guards of unrelated types and still runs the right destructor.
    // Null means that the failure cannot be produced here.
    std::function<std::shared_ptr<void>(const fs::path& folder)> inject;  // the failure, held while saving
  };
  // The three cases follow the order of a save: create, write, replace. The limit of 64 bytes is
  // far below the size of a settings file, so the write stops part-way.
  const std::vector<Case> cases = {
      {"temporary file not created",
       "创建临时设置失败: ", [](const fs::path& folder) { return std::make_shared<UnwritableFolder>(folder); }},
      {"contents not written", "写入临时设置失败: File too large",
       [](const fs::path&) { return std::make_shared<FileSizeLimit>(64); }},
      {"old file not replaced", "替换应用设置失败: Operation not permitted",
       [](const fs::path& folder) -> std::shared_ptr<void> {
         auto pinned = std::make_shared<ImmutableFile>(folder / "settings.json");
         // Returning null also destroys the guard, which has nothing to undo in that case.
         if (!pinned->applied()) return nullptr;
         return pinned;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    auto manager = open_ok(temp.path());
    ASSERT_TRUE(manager);
    std::string before = read_file(temp.path() / "settings.json");
    // The failure starts after the manager has opened, because the open itself has to write the
    // first file.
    auto failure = c.inject(temp.path());
    if (!failure) {
      // The immutable flag needs root and a file system that keeps it (tmpfs does not): the other
      // cases still run.
      std::cout << "[ SKIPPED  ] " << c.name << ": the failure cannot be set up on this machine\n";
      continue;
    }
    auto result = manager->update_settings([](AppSettings& s) { s.general.ui_locale = "ja"; });
    failure.reset();  // before anything is reported: the size limit would cut the report too
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "412002");
    EXPECT_TRUE(result.error().detail().starts_with(c.detail_prefix)) << result.error().detail();
    // The change was made by the callback, but it must not become visible when the save fails.
    EXPECT_EQ(manager->read_general_settings().ui_locale, "system");
    EXPECT_EQ(read_file(temp.path() / "settings.json"), before);
    EXPECT_EQ(entries_in(temp.path()), 1u) << "no temporary file is left";
    // A later change still works and holds only what was saved.
    ASSERT_TRUE(manager->update_settings([](AppSettings& s) { s.general.ui_locale = "ko"; }));
    EXPECT_EQ(manager->read_general_settings().ui_locale, "ko");
  }
}

TEST(SettingsStore, AnUnserialisableChangeIsRefusedBeforeWriting) {
  TempDir temp;
  auto manager = open_ok(temp.path());
  ASSERT_TRUE(manager);
  // The byte 0xfe cannot occur in UTF-8, so the change fails while the text is being made.
  auto bad_path = manager->update_settings([](AppSettings& s) { s.general.recording_dir = std::string("/x\xfe"); });
  ASSERT_FALSE(bad_path);
  EXPECT_EQ(bad_path.error().detail(), "序列化应用设置失败: path contains invalid UTF-8 characters");
  EXPECT_EQ(manager->read_general_settings().recording_dir, "/home/u/Documents/Brevoscribe/Recordings");
}

// A save cut short leaves its temporary file; the next start removes it, and only it.
TEST(SettingsStore, OpenRemovesTemporaryFilesOfInterruptedSaves) {
  // The clean-up has to happen on both paths through the open: with a settings file to load and
  // with none.
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing settings" : "first start");
    TempDir temp;
    if (existing) {
      // The manager is a temporary and is gone at the end of this statement; the settings file it
      // wrote remains.
      ASSERT_TRUE(open_ok(temp.path()));
    }
    // A leftover is recognised by its name alone: ".tmp" and six letters or digits. Half-written
    // content and an empty file are treated alike.
    write_file(temp.path() / ".tmpAb12Cd", R"({"schema_version": 6, "gen)");
    write_file(temp.path() / ".tmpZZZZZZ", "");
    // Each name but the last misses the pattern by one detail: five characters, seven characters,
    // a hyphen among the six, and text before the dot.
    const std::vector<std::string> kept = {".tmpAb12C", ".tmpAb12Cde", ".tmp-b12Cd", "x.tmpAb12Cd", "velmorante.db"};
    for (const auto& name : kept) write_file(temp.path() / name, "kept");
    // "Folder" has six letters, so this name fits the pattern. It stays because it is a directory.
    fs::create_directories(temp.path() / ".tmpFolder");

    ASSERT_TRUE(open_ok(temp.path()));
    EXPECT_FALSE(fs::exists(temp.path() / ".tmpAb12Cd"));
    EXPECT_FALSE(fs::exists(temp.path() / ".tmpZZZZZZ"));
    for (const auto& name : kept) EXPECT_EQ(read_file(temp.path() / name), "kept") << name;
    EXPECT_TRUE(fs::is_directory(temp.path() / ".tmpFolder"));
    EXPECT_TRUE(fs::is_regular_file(temp.path() / "settings.json"));
  }
}

TEST(SettingsStore, ConcurrentChangesAreAllSaved) {
  TempDir temp;
  auto manager = open_ok(temp.path());
  ASSERT_TRUE(manager);
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    // `i` is captured by value because the loop changes it while the threads run; the manager is
    // shared by reference.
    threads.emplace_back([&, i] {
      // The callback appends to the list it is given. If two changes started from the same old
      // value, the later save would drop the other one's provider, so reading, changing and saving
      // have to happen as one step.
      auto saved = manager->update_settings([i](AppSettings& s) {
        ProviderConfig p;
        p.id = "user-" + std::to_string(i);
        p.name = "P" + std::to_string(i);
        p.api_base_url = "https://example.invalid";
        s.ai.byok.providers.push_back(p);
      });
      EXPECT_TRUE(saved);
    });
  }
  // The threads must be done before the file is read, and they use `manager` from this scope.
  for (auto& t : threads) t.join();
  auto on_disk = read_app_settings(read_file(temp.path() / "settings.json"), fixed_defaults());
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(*on_disk, manager->read_settings_snapshot());
  std::set<std::string> ids;
  for (const auto& p : on_disk->ai.byok.providers) ids.insert(p.id);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(ids.contains("user-" + std::to_string(i))) << i;
  // The 20 added providers join the 2 built-in ones. The count also rules out duplicates, which
  // the set of ids would hide.
  EXPECT_EQ(on_disk->ai.byok.providers.size(), 22u);
}

// Reads one acknowledgement (the number of the save just finished) from the child; nothing when
// the pipe closes or the deadline passes.
std::optional<std::uint32_t> read_ack(int fd, std::chrono::milliseconds limit) {
  pollfd ready{fd, POLLIN, 0};
  // A limit of 0 makes poll() return at once, which is how acknowledgements already in the pipe
  // are collected later.
  if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  std::uint32_t number = 0;
  // When the writing end is closed, poll() reports the pipe as ready and read() returns 0 bytes,
  // so this check covers the end of the stream. A number is not split, since pipe writes this
  // small are atomic.
  if (::read(fd, &number, sizeof number) != static_cast<ssize_t>(sizeof number)) return std::nullopt;
  return number;
}

// A writer killed at any point of a save leaves a readable file that holds the last save it
// acknowledged, or the one it was making.
TEST(SettingsStore, KilledWriterNeverLosesAnAcknowledgedSave) {
  TempDir temp;
  // The settings file exists before the first round, so the child loads it and does not go through
  // a first start.
  ASSERT_TRUE(open_ok(temp.path()));
  fs::path path = temp.path() / "settings.json";
  // The fixed seed repeats the same numbers of awaited saves on each run; the exact moment of the
  // kill still varies.
  std::mt19937 random(7);
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int acks[2];
    // The parent closes its copy of the writing end after the fork. Otherwise the pipe would stay
    // open after the child's death and read_ack() could not see its end.
    ASSERT_EQ(::pipe2(acks, O_CLOEXEC), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acks[0]);
      log::set_console(log::Console::None);
      auto manager = SettingsManager::open(temp.path(), false, fixed_defaults());
      // _exit() skips exit handlers and buffered output inherited from the parent. The codes 3, 4
      // and 5 tell a failed open, a failed save and a failed acknowledgement apart in the status
      // printed below.
      if (!manager) ::_exit(3);
      // The loop has no end condition; the child runs until it is killed or a step fails.
      for (std::uint32_t i = 0;; ++i) {
        auto saved =
            (*manager)->update_settings([i](AppSettings& s) { s.general.ui_locale = "locale-" + std::to_string(i); });
        if (!saved) ::_exit(4);
        // The number is sent only after update_settings() has returned, so each number in the pipe
        // stands for a finished save.
        if (::write(acks[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) ::_exit(5);
      }
    }
    ::close(acks[1]);
    // A varying number of saves is acknowledged, then the child dies somewhere in a later one.
    const std::uint32_t wanted = 1 + random() % 20;
    std::optional<std::uint32_t> last;
    for (std::uint32_t seen = 0; seen < wanted; ++seen) {
      auto ack = read_ack(acks[0], std::chrono::seconds(20));
      // Leaves the loop early when the child has died or takes longer than 20 seconds; the checks
      // below then decide.
      if (!ack) break;
      last = ack;
    }
    ::kill(child, SIGKILL);
    // Once waitpid() returns, the child can write nothing more, so emptying the pipe afterwards
    // gives the final count.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Acknowledgements still in the pipe count too.
    while (auto more = read_ack(acks[0], std::chrono::milliseconds(0))) last = more;
    ::close(acks[0]);
    ASSERT_TRUE(last.has_value()) << "the writer acknowledged no save (status " << status << ")";
    // The child must have died from a signal. An ordinary exit would mean that one of its own
    // steps failed first.
    ASSERT_TRUE(WIFSIGNALED(status));
    auto parsed = read_app_settings(read_file(path), fixed_defaults());
    ASSERT_TRUE(parsed) << parsed.error();
    const std::string& locale = parsed->general.ui_locale;
    // After acknowledgement 7 the file may hold "locale-7", or "locale-8" if the child died after
    // replacing the file but before sending the number. An older value would be a lost save, a
    // newer one a missed acknowledgement.
    EXPECT_TRUE(locale == "locale-" + std::to_string(*last) || locale == "locale-" + std::to_string(*last + 1))
        << locale << " after save " << *last << " was acknowledged";
  }
  // Whatever the kills left behind, the next start leaves only the settings file.
  ASSERT_TRUE(open_ok(temp.path()));
  EXPECT_EQ(entries_in(temp.path()), 1u);
}

TEST(SettingsModule, InitAndSnapshot) {
  TempDir temp;
  // The data folder does not exist yet, so starting the module has to create it.
  auto state = init_settings_module(temp.path() / "data", true, fixed_defaults());
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)->manager->settings_path(), temp.path() / "data" / "settings.json");
  AppSettings snapshot = read_settings_snapshot(**state);
  EXPECT_EQ(snapshot.model.model_root, temp.path() / "data" / "models");

  SettingsDefaults defaults = fixed_defaults();
  bool seen_flag = false;
  // The hook records its argument through a reference, so `seen_flag` has to outlive the call
  // below. It shows that the second argument of init_settings_module() reaches the hook.
  defaults.recommend_default_model = [&](bool present) {
    seen_flag = present;
    return std::string("qwen3-asr-0.6b-q6-k");
  };
  auto other = init_settings_module(temp.path() / "other", true, defaults);
  ASSERT_TRUE(other);
  EXPECT_TRUE(seen_flag);
  // On a first start the recommended id becomes the stored default model.
  EXPECT_EQ((*other)->manager->read_model_settings().default_asr_model_id, "qwen3-asr-0.6b-q6-k");

  write_file(temp.path() / "blocked", "a file where the data folder should be");
  // The parent of the requested folder is a regular file, so creating the folder fails even for
  // root.
  auto blocked = init_settings_module(temp.path() / "blocked" / "data", false, fixed_defaults());
  ASSERT_FALSE(blocked);
  // A data folder that cannot be created is reported under the same code as a failed save, not as
  // a read failure.
  EXPECT_EQ(blocked.error().code(), "412002");
  EXPECT_TRUE(blocked.error().detail().starts_with("创建应用数据目录失败: "));
}

}  // namespace
}  // namespace brevo::settings
