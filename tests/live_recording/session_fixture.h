/*
 * Gives each test its own live-recording state in a fresh temporary folder and lets the test
 * follow a session through the events it emits. Events reach the fake application's list, and each
 * emit wakes a waiting test to look through that list again. SetUp builds settings, history and
 * board before the state that takes them, and TearDown ends an open session before its folder is
 * deleted.
 */
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>

#include "db/database.h"
#include "history/sqlite_history_repository.h"
#include "live_recording/session.h"
#include "tests/live_recording/stand_ins.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/pulse_fixture.h"

namespace brevo::live_recording::testing {

// A fake application whose events can be waited for.
class SignallingApp : public testing_support::FakeAppHandle {
 public:
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    auto sent = FakeAppHandle::emit(event, payload);
    emitted_.notify_all();
    return sent;
  }
  // The recording events so far.
  std::vector<nlohmann::json> recording_events() {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : events) {
      if (name == kRecordingEvent) out.push_back(payload);
    }
    return out;
  }
  // Waits (at most 30 s) for a recording event that `match` accepts, counting from `from`.
  std::optional<nlohmann::json> wait_for(std::function<bool(const nlohmann::json&)> match, std::size_t from = 0) {
    // The wait releases this lock, so other threads can add events meanwhile.
    std::unique_lock lock(mutex_);
    std::optional<nlohmann::json> found;
    // The whole list is scanned on each wake-up, so an event emitted before the call is found too;
    // a time-out leaves `found` empty.
    emitted_.wait_for(lock, std::chrono::seconds(30), [&] {
      std::size_t seen = 0;
      for (const auto& [name, payload] : events) {
        // Only recording events advance `seen`, so `from` is an index into recording_events():
        // with 2, the first two are skipped and the third is the first one matched.
        if (name != kRecordingEvent || seen++ < from) continue;
        if (match(payload)) {
          found = payload;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::condition_variable_any emitted_;
};

// A live-recording state over a private sound server, real settings and a real transcript
// store, with stand-in speech engines.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse_.ready()) << pulse_.log();
    char pattern[] = "/tmp/brevo-session-XXXXXX";
    data_dir_ = ::mkdtemp(pattern);
    auto manager = settings::SettingsManager::open(data_dir_, false, settings::SettingsDefaults{});
    ASSERT_TRUE(manager);
    settings_ = std::shared_ptr<settings::SettingsManager>(std::move(*manager));
    ASSERT_TRUE(settings_->update_settings([](settings::AppSettings& s) { s.general.recording_dir = "recordings"; }));
    auto pool = db::init_database(data_dir_);
    ASSERT_TRUE(pool);
    history_ = history::sqlite_history_repository_new(*pool);
    board_ = std::make_shared<LiveRecordingBoard>(app_.handle());
    state_ = std::make_shared<LiveRecordingModuleState>(
        data_dir_, board_, std::make_shared<model::TranscriberSlot>(loader_), settings_, history_);
  }
  void TearDown() override {
    // A test may have dropped the state already, hence the null check. The result is ignored
    // because a stop without speech answers an error.
    if (state_ && state_->session) (void)stop_live_recording(*app_, *state_);
    std::filesystem::remove_all(data_dir_);
  }

  std::vector<std::filesystem::path> recordings() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(data_dir_ / "recordings", ec))
      out.push_back(entry.path());
    return out;
  }

  // Members are destroyed in reverse order, so the state goes before the application and the sound
  // server.
  testing_support::PulseFixture pulse_;
  testing_support::BasicFakeApp<SignallingApp> app_;
  std::filesystem::path data_dir_;
  std::shared_ptr<settings::SettingsManager> settings_;
  std::shared_ptr<history::HistoryRepository> history_;
  // Shared with the transcriber slot, so flags a test sets here reach the engines the session
  // uses.
  std::shared_ptr<StandInLoader> loader_ = std::make_shared<StandInLoader>();
  std::shared_ptr<LiveRecordingBoard> board_;
  std::shared_ptr<LiveRecordingModuleState> state_;
};

inline std::function<bool(const nlohmann::json&)> of_type(std::string type) {
  // The type is captured by copy, so the matcher may outlive the argument. Lookup on a const
  // object needs the key to exist.
  return [type](const nlohmann::json& e) { return e["type"] == type; };
}

}  // namespace brevo::live_recording::testing
