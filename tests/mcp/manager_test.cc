#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <future>

#include "app/dispatch/dispatcher.h"
#include "base/analytics/analytics_event.h"
#include "mcp/mcp_commands.h"
#include "mcp/mcp_manager.h"
#include "mcp/mcp_rows.h"
#include "settings/settings_module.h"
#include "tests/mcp/mcp_test_support.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/module_table.h"

namespace brevo::mcp {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::round_trip;

// Another program holding a port of 127.0.0.1.
struct PortHolder {
  // Owns the socket, so the port is held for exactly as long as the holder lives.
  io::UniqueFd fd;
  // Port 0 lets the kernel choose a free port, which the caller then reads back with getsockname.
  explicit PortHolder(std::uint16_t port) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A port just given up still has connections in TIME_WAIT; a listener may take it all the same.
    int reuse = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd.get(), 4) == 0;
  }
  // Stays false when bind or listen fails, as the constructor does not throw for it; a test that
  // names a port has to check this first.
  bool bound = false;
};

std::uint16_t port_of(const McpServerInfo& info) {
  std::string url = info.url.value_or("");
  auto colon = url.rfind(':');
  return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1, url.find('/', colon) - colon - 1)));
}

struct ManagerWorld {
  // Declared before the manager, which is built on its tasks and history, so the world lets go of
  // the manager first.
  testing::ToolWorld tools;
  std::shared_ptr<McpManager> manager;
  explicit ManagerWorld(McpManagerOptions options = {}) {
    manager = std::make_shared<McpManager>(tools.tasks, tools.history, options);
  }
};

// A std::exception during the exchange counts as no answer, so this can also be asked of a port
// where nobody listens any more.
bool health_ok(std::uint16_t port) {
  try {
    return round_trip(port, "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

TEST(McpManager, StartTwiceStopAndRestartOnANewPort) {
  ManagerWorld world;
  EXPECT_EQ(world.manager->info().running, false);
  EXPECT_EQ(world.manager->info().url, std::nullopt);
  world.manager->stop();  // nothing running: only the log line

  ASSERT_TRUE(world.manager->start());
  McpServerInfo first = world.manager->info();
  ASSERT_TRUE(first.running);
  std::uint16_t port = port_of(first);
  // Another program may hold 36158, so the test accepts a higher port and takes the real one from
  // the url.
  EXPECT_GE(port, 36158);
  EXPECT_EQ(*first.url, fmt::format("http://127.0.0.1:{}/mcp", port));
  EXPECT_TRUE(health_ok(port));

  ASSERT_TRUE(world.manager->start());  // already running: same server, same port
  EXPECT_EQ(world.manager->info().url, first.url);

  world.manager->stop();
  EXPECT_FALSE(world.manager->info().running);
  EXPECT_FALSE(health_ok(port));

  PortHolder other(port);  // someone else takes the old port meanwhile
  ASSERT_TRUE(other.bound);
  ASSERT_TRUE(world.manager->start());
  std::uint16_t again = port_of(world.manager->info());
  EXPECT_NE(again, port);
  EXPECT_TRUE(health_ok(again));
}

TEST(McpManager, NoFreePortFailsAndReportsStopped) {
  PortHolder taken(0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(taken.fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  std::uint16_t port = ntohs(address.sin_port);

  // Equal bounds narrow the search to the port that is already held, so the start has to fail.
  ManagerWorld world({.first_port = port, .last_port = port});
  auto started = world.manager->start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code(), "414001");
  EXPECT_EQ(started.error().message(), "MCP 启动失败");
  EXPECT_EQ(started.error().detail(), fmt::format("No available port found from {}", port));
  EXPECT_FALSE(world.manager->info().running);
}

TEST(McpManager, AServerWhoseListenerBrokeIsNotRunningAndStartsAfresh) {
  ManagerWorld world;
  ASSERT_TRUE(world.manager->start());
  // Shutting down the listening socket breaks the server from below, without the manager being
  // told through stop().
  auto fd = world.manager->listener_fd();
  ASSERT_TRUE(fd);
  ::shutdown(*fd, SHUT_RDWR);
  // running() turns false at some point after the shutdown, so it is polled. After ten seconds the
  // loop gives up and the checks below fail instead of the test hanging.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (world.manager->running() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(world.manager->info().running, false);
  EXPECT_EQ(world.manager->info().url, std::nullopt);

  // No stop() comes in between: start() must see that the old server is dead, and not return early
  // as it does for one that is running.
  ASSERT_TRUE(world.manager->start());
  EXPECT_TRUE(health_ok(port_of(world.manager->info())));
}

class RecordingIntake final : public analytics::AnalyticsIntake {
 public:
  // Keeps the switch value of McpToggle events and drops other kinds, so a test can compare the
  // whole list, order included.
  void track(analytics::AnalyticsEvent event) noexcept override {
    std::lock_guard lock(mutex);
    if (auto* toggle = std::get_if<analytics::McpToggle>(&event)) toggles.push_back(toggle->enabled);
  }
  // Does nothing, so events are recorded whatever the analytics switch says.
  void apply_enabled(bool) noexcept override {}
  std::mutex mutex;
  std::vector<bool> toggles;
};

// The module's commands through the real dispatcher, with real settings in a temporary folder.
struct CommandWorld {
  // Comes first because data_dir is built from it, and is destroyed last, after the members that
  // work in that folder.
  testing::TempDir temp;
  fs::path data_dir = temp.path() / "data";
  testing_support::FakeApp app;
  Dispatcher dispatcher{testing_support::table_of(register_mcp_commands)};
  std::shared_ptr<settings::SettingsModuleState> settings;
  std::shared_ptr<McpManager> manager;
  std::shared_ptr<RecordingIntake> intake = std::make_shared<RecordingIntake>();
  testing::ToolWorld tools;

  CommandWorld() {
    settings::SettingsDefaults defaults;
    defaults.documents_dir = "/home/u/Documents";
    defaults.recommend_default_model = [](bool) { return std::string("sensevoice-small"); };
    settings = *settings::init_settings_module(data_dir, false, defaults);
    manager = std::make_shared<McpManager>(tools.tasks, tools.history);
    app->states().manage(settings);
    app->states().manage(manager);
    // The explicit type registers the recorder as the interface and not as its own class.
    app->states().manage<analytics::AnalyticsIntake>(intake);
  }

  // Turns the dispatcher's callback into a plain return value: the reply fills the promise and
  // future.get() waits for it. The promise is shared because the callback keeps its own hold on
  // it, and std::promise cannot be copied. Errors are marked with "ERR " so that one string
  // comparison covers both outcomes.
  std::string text(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<CommandOutcome>>();
    auto future = promise->get_future();
    dispatcher.invoke(CommandCall{name, std::move(args), app.handle(),
                                  CommandReply([promise](const CommandOutcome& o) { promise->set_value(o); })});
    auto outcome = future.get();
    return outcome ? outcome->dump() : "ERR " + outcome.error().dump();
  }

  // Reads the file on disk and not the settings in memory, so it shows what was really saved.
  bool stored_enabled() { return nlohmann::json::parse(read_file(data_dir / "settings.json"))["mcp"]["enabled"]; }
};

// The settings folder replaced by a plain file: no save can create its temporary file.
class BrokenSettingsFolder {
 public:
  // Members are initialised in the order they are declared, so aside_ is built from folder_, which
  // is already set; the parameter has been moved from by then.
  explicit BrokenSettingsFolder(fs::path folder) : folder_(std::move(folder)), aside_(folder_.string() + ".aside") {
    fs::rename(folder_, aside_);
    testing::write_file(folder_, "not a folder");
  }
  ~BrokenSettingsFolder() {
    // The plain file must go first, since a folder cannot be renamed onto an existing file.
    fs::remove(folder_);
    fs::rename(aside_, folder_);
  }

 private:
  fs::path folder_;
  fs::path aside_;
};

TEST(McpCommands, SwitchingOnAndOffSavesAndReports) {
  CommandWorld world;
  EXPECT_EQ(world.text("get_mcp_settings"), R"({"enabled":false})");
  EXPECT_EQ(world.text("get_mcp_server_info"), R"({"running":false,"url":null})");

  EXPECT_EQ(world.text("set_mcp_enabled", {{"enabled", true}}), R"({"enabled":true})");
  EXPECT_TRUE(world.stored_enabled());
  auto info = nlohmann::json::parse(world.text("get_mcp_server_info"));
  EXPECT_EQ(info["running"], true);
  EXPECT_EQ(info["url"], *world.manager->info().url);
  EXPECT_EQ(world.text("get_mcp_settings"), R"({"enabled":true})");

  EXPECT_EQ(world.text("set_mcp_enabled", {{"enabled", false}}), R"({"enabled":false})");
  EXPECT_FALSE(world.stored_enabled());
  EXPECT_EQ(world.text("get_mcp_server_info"), R"({"running":false,"url":null})");
  // One event for each switch that went through, in order; the reading commands add none.
  EXPECT_EQ(world.intake->toggles, (std::vector<bool>{true, false}));

  // A string is not converted to a boolean. The refusal is plain text, unlike the object with a
  // code that a failed save gives.
  EXPECT_EQ(world.text("set_mcp_enabled", {{"enabled", "yes"}}),
            R"(ERR "invalid args `enabled` for command `set_mcp_enabled`: invalid type: string, expected a boolean")");
}

// A save that fails puts the server back as it was before the call, whatever was asked.
TEST(McpCommands, AFailedSaveRestoresTheServerAsItWas) {
  struct Case {
    bool running_before;
    bool requested;
  };
  for (const auto& c : std::vector<Case>{{true, true}, {true, false}, {false, true}, {false, false}}) {
    CommandWorld world;
    if (c.running_before) {
      ASSERT_TRUE(world.manager->start());
    }
    auto url_before = world.manager->info().url;
    {
      // The inner block puts the real folder back before stored_enabled() reads the settings file
      // below.
      BrokenSettingsFolder broken(world.data_dir);
      EXPECT_EQ(world.text("set_mcp_enabled", {{"enabled", c.requested}}),
                R"(ERR {"code":"412002","message":"设置写入失败"})")
          << c.running_before << c.requested;
    }
    EXPECT_EQ(world.manager->running(), c.running_before) << c.running_before << c.requested;
    // Asking for "on" while running must leave the same server in place, so its url is compared.
    // If "off" was asked, the server may have been stopped and started again on another port, so
    // only its running state counts.
    if (c.running_before && c.requested) {
      EXPECT_EQ(world.manager->info().url, url_before);
    }
    // False even when the server was running before, because that start went straight to the
    // manager and did not touch the setting.
    EXPECT_EQ(world.text("get_mcp_settings"), R"({"enabled":false})");
    EXPECT_FALSE(world.stored_enabled());
    EXPECT_TRUE(world.intake->toggles.empty());
  }
}

TEST(McpCommands, AFailedStartSavesNothing) {
  CommandWorld world;
  PortHolder taken(0);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(taken.fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  std::uint16_t port = ntohs(address.sin_port);
  // The manager registered with the app has the default port range, so a second one limited to the
  // held port is passed to set_mcp_enabled directly, without the dispatcher.
  auto manager = std::make_shared<McpManager>(world.tools.tasks, world.tools.history,
                                              McpManagerOptions{.first_port = port, .last_port = port});
  EXPECT_FALSE(manager->start());
  EXPECT_EQ(set_mcp_enabled(*world.app, *world.settings->manager, *manager, true).error().code(), "414001");
  EXPECT_FALSE(world.stored_enabled());
  EXPECT_TRUE(world.intake->toggles.empty());
}

TEST(McpCommands, StartAtLaunchFollowsTheSetting) {
  CommandWorld world;
  start_mcp_server_if_enabled(*world.settings->manager, *world.manager);
  EXPECT_FALSE(world.manager->running());
  // The setting is changed directly because the command would start the server itself; this way it
  // is the second launch call that has to do it.
  ASSERT_TRUE(world.settings->manager->update_settings([](settings::AppSettings& s) { s.mcp.enabled = true; }));
  start_mcp_server_if_enabled(*world.settings->manager, *world.manager);
  EXPECT_TRUE(world.manager->running());
}

}  // namespace
}  // namespace brevo::mcp
