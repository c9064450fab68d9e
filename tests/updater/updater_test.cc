/*
 * Runs the updater end to end against a local release server: a Deployment lays out an installed
 * program, packs and signs a newer release and serves its description, and the tests then check,
 * download and install it. Some go through the bridge handlers with a fake app, others call
 * Updater directly. The order of setup matters: publish, start the server, then serve, because the
 * description needs the server's origin. Refused or failed installs are judged by the error code
 * and by the program folder and its surroundings staying as they were.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "base/core/busy_work.h"
#include "tests/db/temp_dir.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/fixture_server.h"
#include "tests/support/peak_rss.h"
#include "tests/updater/release_signing.h"
#include "updater/program_swap.h"
#include "updater/updater_rows.h"
#include "updater/updater_state.h"

namespace brevo::updater {
namespace {

namespace fs = std::filesystem;
using testing::TestKey;
using testing_support::FakeApp;
using testing_support::TempDir;

// Creates missing parent folders first. The stream is a temporary, so it is flushed and closed at
// the end of the statement and the next step sees the full file.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so a missing program file shows up as a
// failed comparison with its expected text.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The release server of fixtures/release_server.py on 127.0.0.1, serving `root`.
class ReleaseServer {
 public:
  explicit ReleaseServer(const fs::path& root) : server_(BREVO_RELEASE_SERVER_SCRIPT, {root.string()}) {}
  std::string origin() const { return server_.origin(); }
  bool started() const { return server_.started(); }

 private:
  testing_support::FixtureServer server_;
};

// Busy work a test switches on and off.
struct SwitchableBusy final : BusyWork {
  // Atomic, so the test can flip it while another thread asks through busy_with.
  std::atomic<bool> busy{false};
  std::optional<std::string> busy_with() const override {
    if (busy) return std::string("transcription");
    return std::nullopt;
  }
};

// Tells the test when the program asks to restart.
struct RestartWatch final : testing_support::FakeAppHandle {
  std::atomic<int> restart_requests{0};
  std::promise<void> restarted;
  void request_restart() override {
    // A promise can be fulfilled once and a second set_value would throw, so the first request
    // alone sets it. The counter goes on counting, which lets a test notice a repeated restart.
    if (restart_requests++ == 0) restarted.set_value();
  }
};
using WatchedApp = testing_support::BasicFakeApp<RestartWatch>;

// A program folder with the running release, a release server with a signed newer release, and
// the application configuration pointing at both.
struct Deployment {
  // Declared before the paths, because members are initialised in declaration order and both paths
  // are built from it.
  TempDir dir;
  TestKey key;
  fs::path program = dir / "install" / "brevoscribe-app";
  fs::path served = dir / "served";

  Deployment() {
    write_file(program / "brevoscribe", "old program");
    // This file is in the old release and in no packed one. If it is gone after an update, the
    // folder was swapped as a whole and not just written over.
    write_file(program / "only-in-old", "old");
    write_file(program / std::string(kReleaseMarker), "");
  }

  // Packs a release archive with a new program and returns its bytes.
  std::string pack(const std::string& version, bool marked = true) {
    fs::path content = dir / ("content-" + version);
    write_file(content / "brevoscribe", "new program " + version);
    if (marked) write_file(content / std::string(kReleaseMarker), "");
    write_file(content / "lib" / "libextra.so", "library");
    fs::path archive = dir / ("release-" + version + ".tar.gz");
    // Packing "." from inside the content folder puts the files at the root of the archive, with
    // no folder named after the version around them.
    std::string command = "tar -czf '" + archive.string() + "' -C '" + content.string() + "' .";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read(archive);
  }

  // Serves a description of `version` whose package is `archive` signed as `signature`.
  void publish(const std::string& version, const std::string& archive, const std::string& signature,
               const std::string& url_prefix = "") {
    // The URLs keep the literal text {ORIGIN} until serve() fills it in, since the origin comes
    // from a running server. Both architectures point at the same archive, so the tests run on
    // either kind of machine.
    write_file(served / "release.tar.gz", archive);
    nlohmann::json description{
        {"version", version},
        {"date", "2026-12-01T08:00:00Z"},
        {"notes", "Faster start\nFixes"},
        {"packages",
         {{"linux-x86_64", {{"url", "{ORIGIN}" + url_prefix + "/release.tar.gz"}, {"signature", signature}}},
          {"linux-aarch64", {{"url", "{ORIGIN}" + url_prefix + "/release.tar.gz"}, {"signature", signature}}}}}};
    description_ = description.dump();
  }

  void serve(const ReleaseServer& server) {
    std::string text = description_;
    // 8 is the length of "{ORIGIN}". Each search starts from the beginning again, which ends
    // because the inserted origin does not contain the placeholder.
    for (auto at = text.find("{ORIGIN}"); at != std::string::npos; at = text.find("{ORIGIN}"))
      text.replace(at, 8, server.origin());
    write_file(served / "update.json", text);
  }

  UpdaterConfig config(const ReleaseServer& server) const {
    UpdaterConfig config;
    config.endpoint = server.origin() + "/update.json";
    config.public_key = key.public_key_base64();
    // The fixed point of the version cases: 0.4.5 counts as newer, 0.4.4 as the same and 0.4.3 as
    // older.
    config.current_version = "0.4.4";
    config.program_dir = program;
    config.executable_name = "brevoscribe";
    config.http.read_timeout = std::chrono::seconds(20);
    return config;
  }

  // Everything beside the program folder, by name: staging leftovers would show up here.
  std::set<std::string> beside_program() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(program.parent_path())) names.insert(entry.path().filename());
    return names;
  }

 private:
  std::string description_;
};

// Calls one updater handler as the bridge would and waits for its answer.
template <class App>
CommandOutcome call(const App& app, void (*handler)(CommandCall), nlohmann::json args = nlohmann::json::object()) {
  // The reply's lambda shares ownership of the promise, so it stays alive for as long as the reply
  // does, even if the answer comes from another thread.
  auto promise = std::make_shared<std::promise<CommandOutcome>>();
  auto answered = promise->get_future();
  handler(CommandCall{"updater", std::move(args), app,
                      CommandReply([promise](const CommandOutcome& outcome) { promise->set_value(outcome); })});
  // Blocks without a time limit: a handler that never answers hangs the test here.
  return answered.get();
}

// Follows one update through its whole life: offer, install, progress events, the held-back
// restart and the cleanup at the next start. The work is marked busy before the install begins, so
// a restart that ignored it would show in the counter.
TEST(Updater, NewerSignedReleaseInstallsAndRestartsOnlyOnceTheRunningWorkHasEnded) {
  Deployment deployment;
  // Packed once: tar and gzip stamp the time, so a second pack can differ from the signed one.
  const std::string archive = deployment.pack("0.4.5");
  deployment.publish("0.4.5", archive, deployment.key.signature_file(archive));
  ReleaseServer server(deployment.served);
  ASSERT_TRUE(server.started());
  deployment.serve(server);

  WatchedApp app;
  // Taken before any handler runs, so the wait further down cannot miss an early restart.
  auto restarted = app->restarted.get_future();
  auto busy = std::make_shared<SwitchableBusy>();
  busy->busy = true;
  busy_registry(app->states())->add(busy);
  app->states().manage(std::make_shared<UpdaterState>(Updater(deployment.config(server))));

  auto offered = call(app, run_check);
  ASSERT_TRUE(offered) << offered.error().dump();
  EXPECT_EQ((*offered)["version"], "0.4.5");
  EXPECT_EQ((*offered)["currentVersion"], "0.4.4");
  EXPECT_EQ((*offered)["body"], "Faster start\nFixes");
  EXPECT_EQ((*offered)["date"], "2026-12-01T08:00:00Z");

  // The rid returned by the check is the handle that tells the install which release is meant.
  // restartWhenIdle asks for the restart without a further command.
  auto installed = call(app, run_download_and_install, {{"rid", (*offered)["rid"]}, {"restartWhenIdle", true}});
  ASSERT_TRUE(installed) << installed.error().dump();
  EXPECT_EQ(read(deployment.program / "brevoscribe"), "new program 0.4.5");
  EXPECT_EQ(read(deployment.program / "lib" / "libextra.so"), "library");
  EXPECT_FALSE(fs::exists(deployment.program / "only-in-old"));
  // The replaced program is kept beside until the new one has started; nothing else is left.
  EXPECT_EQ(read(previous_dir_of(deployment.program) / "brevoscribe"), "old program");
  EXPECT_EQ(deployment.beside_program(), (std::set<std::string>{"brevoscribe-app", "brevoscribe-app.previous"}));

  // Progress: a start, pieces that add up to the archive, a finish.
  std::uint64_t received = 0;
  std::vector<std::string> kinds;
  {
    // The event list is shared with the threads that emit into it, so it is read under the app's
    // own mutex.
    std::lock_guard lock(app->mutex_);
    for (const auto& [name, payload] : app->events) {
      ASSERT_EQ(name, kProgressEvent);
      // Repeats in a row collapse into one entry: Started, Progress, Progress, Finished becomes
      // three kinds. A Progress after Finished would add a fourth and fail the comparison below.
      if (kinds.empty() || kinds.back() != payload["event"]) kinds.push_back(payload["event"]);
      // chunkLength is the size of one piece and not a running total, so the pieces have to be
      // summed.
      if (payload["event"] == "Progress") received += payload["chunkLength"].get<std::uint64_t>();
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"Started", "Progress", "Finished"}));
  EXPECT_EQ(received, fs::file_size(deployment.served / "release.tar.gz"));

  // A transcription still runs: the unattended restart waits for it.
  EXPECT_EQ(app->restart_requests, 0);
  busy->busy = false;
  // Clearing the flag tells nobody by itself; this call is what makes the registry's listeners
  // look at it again.
  busy_registry(app->states())->notify_changed();
  ASSERT_EQ(restarted.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(app->restart_requests, 1);

  // The next start clears what the update left behind.
  remove_previous(deployment.program);
  EXPECT_FALSE(fs::exists(previous_dir_of(deployment.program)));
}

TEST(Updater, RefusedReleasesLeaveTheRunningProgramUntouched) {
  struct Case {
    const char* name;
    std::string version;
    // Signs with a key other than the configured one; the package itself is intact.
    bool wrong_key;
    // Takes the package from the server's /truncated path, while the signature still covers the
    // full archive.
    bool truncated;
    std::string signed_comment;
    std::string code;
    std::string message;
  };
  // Names 0.4.5 for the 0.4.4 and 0.4.3 cases too. Those still expect 420003 and not 420005, so an
  // offer that is not newer has to be refused before its signed version is compared.
  const std::string kSigned = "timestamp:1765843200\tfile:release.tar.gz\tversion:0.4.5";
  const Case cases[] = {
      {"bad signature", "0.4.5", true, false, kSigned, "420005", "更新包签名校验失败，已拒绝安装"},
      {"truncated download", "0.4.5", false, true, kSigned, "420004", "更新包下载失败"},
      {"same version", "0.4.4", false, false, kSigned, "420003", "提供的版本不比当前版本新，已拒绝安装"},
      {"older version", "0.4.3", false, false, kSigned, "420003", "提供的版本不比当前版本新，已拒绝安装"},
      // An older package, properly signed, offered under a newer version number.
      {"older package passed off as newer", "0.4.5", false, false, "timestamp:1\tversion:0.4.3", "420005",
       "更新包签名校验失败，已拒绝安装"},
      {"signature without a version", "0.4.5", false, false, "timestamp:1\tfile:release.tar.gz", "420005",
       "更新包签名校验失败，已拒绝安装"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Deployment deployment;
    TestKey stranger;
    std::string archive = deployment.pack(c.version);
    deployment.publish(c.version, archive,
                       (c.wrong_key ? stranger : deployment.key).signature_file(archive, false, c.signed_comment),
                       c.truncated ? "/truncated" : "");
    ReleaseServer server(deployment.served);
    ASSERT_TRUE(server.started());
    deployment.serve(server);
    Updater updater(deployment.config(server));

    // The check succeeds in all six cases, even with the wrong key: signature problems surface at
    // the install.
    auto offered = updater.check();
    ASSERT_TRUE(offered) << offered.error().detail();
    // A release that is not newer is not even offered; one handed in anyway is refused.
    EXPECT_EQ(offered->has_value(), c.version == "0.4.5");
    // For 0.4.4 and 0.4.3 the check offers nothing, so the served description is parsed directly.
    // This gets past the check's own filter and shows that the install compares versions by
    // itself.
    Release release =
        offered->has_value() ? **offered : *parse_release(read(deployment.served / "update.json"), package_key());

    auto installed = updater.download_and_install(release, {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().code(), c.code);
    EXPECT_EQ(installed.error().message(), c.message);
    EXPECT_EQ(read(deployment.program / "brevoscribe"), "old program");
    EXPECT_EQ(read(deployment.program / "only-in-old"), "old");
    // One name beside the parent folder's other content means that neither a staging folder nor a
    // .previous copy remains.
    EXPECT_EQ(deployment.beside_program(), std::set<std::string>{"brevoscribe-app"});
  }
}

// Only a folder that is an installed release is swapped away, and a release must stay one.
TEST(Updater, OnlyAnInstalledReleaseIsReplacedAndOnlyByAnotherOne) {
  // Exactly one side lacks the marker in each round: with program_marked true it is the archive,
  // with false the installed folder. The signature and version are good both times, so the marker
  // alone decides.
  for (bool program_marked : {false, true}) {
    SCOPED_TRACE(program_marked ? "an archive without the marker" : "a program folder without the marker");
    Deployment deployment;
    if (!program_marked) fs::remove(deployment.program / std::string(kReleaseMarker));
    std::string archive = deployment.pack("0.4.5", /*marked=*/!program_marked);
    deployment.publish("0.4.5", archive, deployment.key.signature_file(archive, false));
    ReleaseServer server(deployment.served);
    ASSERT_TRUE(server.started());
    deployment.serve(server);
    Updater updater(deployment.config(server));

    auto offered = updater.check();
    ASSERT_TRUE(offered && offered->has_value());
    auto installed = updater.download_and_install(**offered, {});
    ASSERT_FALSE(installed);
    // The user is told which side is wrong: this program (it cannot update itself) or the package.
    EXPECT_EQ(installed.error().kind(),
              program_marked ? UpdaterError::Kind::InstallFailed : UpdaterError::Kind::NotInstalledRelease);
    EXPECT_EQ(installed.error().code(), program_marked ? "420006" : "420008");
    // The detail has to name the marker file, so that a log reader can tell which file was looked
    // for.
    EXPECT_NE(installed.error().detail().find(kReleaseMarker), std::string::npos) << installed.error().detail();
    EXPECT_EQ(read(deployment.program / "brevoscribe"), "old program");
    EXPECT_EQ(read(deployment.program / "only-in-old"), "old");
    EXPECT_EQ(deployment.beside_program(), std::set<std::string>{"brevoscribe-app"});
  }
}

// Separates an answer that could not be fetched (420001) from one that arrived but cannot be used
// (420002). The malformed version comes with packages for both architectures, so the version is
// its one fault.
TEST(Updater, UnreachableOrBrokenEndpointsFailTheCheck) {
  Deployment deployment;
  ReleaseServer server(deployment.served);
  ASSERT_TRUE(server.started());
  struct Case {
    const char* name;
    std::string description;
    std::string code;
  };
  const Case cases[] = {
      {"no description", "", "420001"},
      {"not JSON", "<html>", "420002"},
      {"no package for this machine", R"({"version":"0.4.5","packages":{}})", "420002"},
      {"malformed version", R"({"version":"five","packages":{"linux-x86_64":{"url":"http://x/a","signature":"s"},
                                "linux-aarch64":{"url":"http://x/a","signature":"s"}}})",
       "420002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing a file that does not exist is no error, which matters in the first round, when
    // nothing has been served yet.
    fs::remove(deployment.served / "update.json");
    // An empty description stands for no file at all, so the server has nothing to answer with.
    if (!c.description.empty()) write_file(deployment.served / "update.json", c.description);
    auto checked = Updater(deployment.config(server)).check();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code(), c.code);
  }
}

TEST(Updater, OversizedOrRedirectedAnswersStopAtTheirBounds) {
  // A 1 GiB description or package, made by the server as it sends, and a description moved
  // to another scheme: each fails with its code, holding no more than the cap in memory or on
  // disk, and leaves nothing behind.
  Deployment deployment;
  ReleaseServer server(deployment.served);
  ASSERT_TRUE(server.started());
  const std::string huge = "/flood/" + std::to_string(testing_support::kOneGiB);
  auto archive = deployment.pack("0.4.5");
  deployment.publish("0.4.5", archive, deployment.key.signature_file(archive));
  deployment.serve(server);
  // An ordinary check supplies a valid Release first. The flooded copy then differs from it in URL
  // and size, and its signature and version would pass.
  auto offered = Updater(deployment.config(server)).check();
  ASSERT_TRUE(offered && *offered);
  Release flooded = **offered;
  flooded.url = server.origin() + huge;
  // The described size is that of the real archive, a small fraction of the 1 GiB the server
  // sends, so the download has to stop when the body outgrows it.
  flooded.size = archive.size();
  struct Case {
    const char* name;
    std::string endpoint;  // empty: install `flooded`
    std::string code;
  };
  const Case cases[] = {
      {"1 GiB description", server.origin() + huge, "420001"},
      {"description moved to https", server.origin() + "/to-https/update.json", "420001"},
      {"package larger than described", "", "420004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterConfig config = deployment.config(server);
    std::string code;
    // Measures how far peak memory rises while the lambda runs. The result leaves through the
    // captured code string, because the return value here is the growth.
    auto growth = testing_support::peak_rss_growth([&] {
      if (!c.endpoint.empty()) {
        config.endpoint = c.endpoint;
        auto checked = Updater(config).check();
        code = checked ? "none" : std::string(checked.error().code());
      } else {
        auto installed = Updater(config).download_and_install(flooded, {});
        code = installed ? "none" : std::string(installed.error().code());
      }
    });
    EXPECT_EQ(code, c.code);
    // The measurement itself can fail; without it the bound below would have nothing to compare.
    ASSERT_TRUE(growth);
    EXPECT_LT(*growth, testing_support::kCappedReadRssBound);
    EXPECT_EQ(deployment.beside_program(), std::set<std::string>{"brevoscribe-app"});
    EXPECT_EQ(read(deployment.program / "brevoscribe"), "old program");
  }
}

TEST(Updater, AnUnknownHandleIsRefusedWithItsCode) {
  FakeApp app;
  // An empty configuration is enough: no check has run, so no release is held under any handle,
  // and both calls are refused before an endpoint is needed.
  app->states().manage(std::make_shared<UpdaterState>(Updater(UpdaterConfig{})));
  auto refused = call(app, run_download_and_install, nlohmann::json::object({{"rid", 42}}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error()["code"], "420007");
  auto malformed = call(app, run_download_and_install, nlohmann::json::object({{"rid", "x"}}));
  ASSERT_FALSE(malformed);
  // Arguments of the wrong type are answered with a plain string, while an unknown handle gets an
  // object with a code. Callers have to handle both shapes.
  EXPECT_TRUE(malformed.error().is_string());
}

}  // namespace
}  // namespace brevo::updater
