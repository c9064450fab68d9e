/*
 * Tests the tray icon against a private X server and D-Bus session, with a fake tray host in the
 * same process. DesktopSession starts both servers before the first test and publishes them
 * through environment variables; tests that need them skip when it is not ready. The main test
 * lets the tray register with FakeWatcher, then reads, relabels and clicks its menu through the
 * gdbus tool. Tray and watcher answer from the GTK main loop, so waiting has to go through
 * call_while_looping or loop_until, which keep that loop turning.
 */
#include "tray/tray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <regex>
#include <thread>

#include "app/dispatch/dispatcher.h"
#include "tests/support/fake_app_handle.h"

namespace brevo::tray {
namespace {

// The desktop flavour of the fake: the program has a window, so a tray is built.
class WindowedApp : public testing_support::FakeAppHandle {
 public:
  bool has_window() const override { return true; }
};

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. The exit status is dropped, so callers judge by the text.
std::string run_and_read(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

// Runs a shell command on another thread while this thread keeps the GTK main loop turning,
// so the tray's D-Bus objects can answer it.
std::string call_while_looping(const std::string& command) {
  // gdbus blocks until it gets an answer, and that answer comes from this process. Waiting for it
  // on the loop's own thread would stall both sides until the call timed out.
  auto result = std::async(std::launch::async, [command] { return run_and_read(command + " 2>&1"); });
  while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    // FALSE makes each iteration return at once when nothing is pending, so control gets back to
    // checking the result.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  return result.get();
}

// Alternates between testing the condition and handling pending GTK events until the condition
// holds or the limit has passed. The predicate is evaluated once more for the return value, so it
// must tolerate repeated calls. The limit is checked only between rounds, so a slow predicate can
// run past it.
template <class Predicate>
bool loop_until(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// A private X server and session bus for the whole test program.
class DesktopSession : public ::testing::Environment {
 public:
  void SetUp() override {
    // Each program found prints one line, so a count of 3 means all are installed. This and the
    // other early returns leave ready_ false.
    if (run_and_read("for p in Xvfb dbus-daemon gdbus; do command -v $p; done | wc -l").find('3') == std::string::npos)
      return;
    // The daemon prints its address on the first line and its process id on the second. Because it
    // forks into the background, this command returns while the bus keeps running.
    std::string bus = run_and_read("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    auto newline = bus.find('\n');
    if (newline == std::string::npos) return;
    address_ = bus.substr(0, newline);
    bus_pid_ = std::stoi(bus.substr(newline + 1));
    // Through -displayfd, Xvfb picks a free display and writes its number to this pipe once it
    // accepts connections. That avoids both a fixed display number and a guessed waiting time.
    int fds[2];
    if (::pipe(fds) != 0) return;
    x_pid_ = ::fork();
    if (x_pid_ == 0) {
      ::close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its write end, so if Xvfb cannot start, read meets the end of the pipe
    // and display stays empty instead of blocking forever.
    std::string display;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(fds[0]);
    if (display.empty()) return;
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // The accessibility bridge would look for an accessibility bus on this private session bus and
    // block the loop for its whole call timeout on a busy machine.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // Set last, so a true value means that both servers answered and the environment already
    // points to them.
    ready_ = true;
  }
  void TearDown() override {
    if (x_pid_ > 0) {
      ::kill(x_pid_, SIGTERM);
      ::waitpid(x_pid_, nullptr, 0);
    }
    // The daemon detached itself and is not a child of this process, so unlike Xvfb it cannot be
    // waited for.
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
  }
  static bool ready() { return ready_; }
  static const std::string& address() { return address_; }

 private:
  static inline bool ready_ = false;
  static inline std::string address_;
  // The checks for values above 0 in TearDown matter because kill with -1 would signal every
  // process the user may reach.
  pid_t x_pid_ = -1;
  pid_t bus_pid_ = -1;
};

// Registration happens during static initialisation, before the tests start. GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const kSession = ::testing::AddGlobalTestEnvironment(new DesktopSession);

// A StatusNotifierWatcher on its own connection: the tray host a desktop would provide.
struct FakeWatcher {
  GDBusConnection* connection = nullptr;
  // Empty until an item has registered, which is what the menu test waits for.
  std::string item_bus;
  std::string item_path;

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      // The &s format lends a pointer into parameters, so the text is copied into item_path before
      // the call returns.
      g_variant_get(parameters, "(&s)", &service);
      self->item_bus = sender;
      // The argument may be an object path, which is used as it is, or a bus name, for which the
      // usual path is assumed. Either way the sender is the address to call.
      self->item_path = service[0] == '/' ? service : "/StatusNotifierItem";
    }
    // Each method gets an empty reply, including those that are otherwise ignored, so that no
    // caller is left waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer data) {
    auto* self = static_cast<FakeWatcher*>(data);
    std::string property = name;
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    // The remaining declared property is the list of items: empty before registration, afterwards
    // one entry made of bus name and path joined together.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    if (!self->item_bus.empty()) g_variant_builder_add(&items, "s", (self->item_bus + self->item_path).c_str());
    return g_variant_builder_end(&items);
  }

  bool start() {
    static const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
      <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
      <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
      <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
      <property name="ProtocolVersion" type="i" access="read"/>
      <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
      <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
      <signal name="StatusNotifierHostRegistered"/>
    </interface></node>)";
    // The message bus flag makes the connection introduce itself to the bus and receive a unique
    // name, without which it could not request the watcher's name.
    connection =
        g_dbus_connection_new_for_address_sync(DesktopSession::address().c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (connection == nullptr) return false;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
    // The object is registered before the name is requested, so whoever sees the name appear finds
    // an object behind it. It keeps a pointer to this watcher, which must therefore stay at the
    // same address.
    g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(info);
    GVariant* reply =
        g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply == nullptr) return false;
    g_variant_unref(reply);
    return true;
  }
};

std::string gdbus(const std::string& dest, const std::string& path, const std::string& method,
                  const std::string& args) {
  // The double dash ends option parsing; without it the -1 passed to GetLayout would be read as an
  // option. Error output is part of the returned text.
  return call_while_looping("gdbus call --session --dest " + dest + " --object-path " + path + " --method " + method +
                            " -- " + args);
}

// id → label of the menu's items, read over com.canonical.dbusmenu.
std::map<int, std::string> menu_labels(const std::string& bus, const std::string& menu_path) {
  // The arguments ask for the root item 0, unlimited depth and all properties.
  std::string layout = gdbus(bus, menu_path, "com.canonical.dbusmenu.GetLayout", "0 -1 '[]'");
  std::map<int, std::string> labels;
  // Child items are printed as <(id, {properties}, while the root lacks the angle bracket and is
  // therefore not matched.
  static const std::regex item(R"(<\((\d+), \{([^}]*)\})");
  static const std::regex label(R"('label': <'([^']*)'>)");
  for (auto it = std::sregex_iterator(layout.begin(), layout.end(), item); it != std::sregex_iterator(); ++it) {
    std::smatch text;
    std::string props = (*it)[2];
    // Items without a label are left out of the map.
    if (std::regex_search(props, text, label)) labels[std::stoi((*it)[1])] = text[1];
  }
  return labels;
}

TEST(Tray, WithoutATrayHostTheProgramGoesOn) {
  if (!DesktopSession::ready()) GTEST_SKIP() << "Xvfb, dbus-daemon or gdbus missing";
  // In a child process, so that this process's tray (next test) has the bus name to itself.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Each exit code names the step that failed: 2 for GTK, 3 for build_tray, 4 for missing menu
    // items. _exit also keeps the child from running the exit handlers inherited from the test
    // program.
    if (!gtk_init_check(nullptr, nullptr)) ::_exit(2);
    auto app = std::make_shared<WindowedApp>();
    if (!build_tray(app)) ::_exit(3);
    // The predicate never holds, so this simply runs the loop for 300 ms, time in which a missing
    // host could cause trouble.
    loop_until([] { return false; }, std::chrono::milliseconds(300));
    ::_exit(app->states().get<TrayMenuItems>() ? 0 : 4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Tray, HeadlessBuildsNoTray) {
  testing_support::FakeApp app;
  ASSERT_TRUE(build_tray(app));
  // Success without stored menu items is how a caller can tell that no tray was wanted.
  EXPECT_FALSE(app->states().get<TrayMenuItems>());
}

TEST(Tray, MenuIsExportedRelabelledAndActs) {
  if (!DesktopSession::ready()) GTEST_SKIP() << "Xvfb, dbus-daemon or gdbus missing";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  FakeWatcher watcher;
  // The host must be on the bus before the tray is built, so that the item finds it when
  // registering.
  ASSERT_TRUE(watcher.start());
  testing_support::BasicFakeApp<WindowedApp> app;
  ASSERT_TRUE(build_tray(app));
  auto items = app->states().get<TrayMenuItems>();
  ASSERT_TRUE(items);
  ASSERT_TRUE(loop_until([&] { return !watcher.item_bus.empty(); })) << "the item never registered with the host";

  std::string menu = gdbus(watcher.item_bus, watcher.item_path, "org.freedesktop.DBus.Properties.Get",
                           "org.kde.StatusNotifierItem Menu");
  std::smatch path;
  // gdbus prints the property as objectpath followed by the path in quotes; only the quoted part
  // is captured.
  ASSERT_TRUE(std::regex_search(menu, path, std::regex("objectpath '([^']+)'"))) << menu;
  std::string menu_path = path[1];
  std::string title = gdbus(watcher.item_bus, watcher.item_path, "org.freedesktop.DBus.Properties.Get",
                            "org.kde.StatusNotifierItem Title");
  EXPECT_NE(title.find("'Brevoscribe'"), std::string::npos) << title;

  auto labels = menu_labels(watcher.item_bus, menu_path);
  ASSERT_EQ(labels.size(), 2u) << gdbus(watcher.item_bus, menu_path, "com.canonical.dbusmenu.GetLayout", "0 -1 '[]'");
  // The map is ordered by id, so the lower id is taken as the main window item; the label checks
  // below confirm it.
  int main_id = labels.begin()->first;
  int quit_id = std::next(labels.begin())->first;
  EXPECT_EQ(labels[main_id], "Main window");
  EXPECT_EQ(labels[quit_id], "Quit");

  // Relabelled through the command, as the front end does it.
  Dispatcher dispatcher(build_command_table());
  std::optional<CommandOutcome> answer;
  ASSERT_TRUE(dispatcher.invoke(CommandCall{"set_tray_menu_labels",
                                            nlohmann::json{{"mainWindow", "Fenêtre"}, {"quit", "Quitter"}}, app,
                                            CommandReply([&](const CommandOutcome& o) { answer = o; })}));
  // No loop turns between invoke and this check, so the command has to reply before invoke
  // returns.
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_TRUE(answer->value().is_null());
  // The new label reaches the exported menu only as the loop runs, so the layout is fetched again
  // until it shows up.
  ASSERT_TRUE(loop_until([&] { return menu_labels(watcher.item_bus, menu_path)[quit_id] == "Quitter"; }));
  EXPECT_EQ(menu_labels(watcher.item_bus, menu_path)[main_id], "Fenêtre");
  ASSERT_TRUE(set_tray_labels("", "Quit", *items));
  EXPECT_TRUE(loop_until([&] { return menu_labels(watcher.item_bus, menu_path)[quit_id] == "Quit"; }));

  // A menu choice arrives over D-Bus like a click in the host's menu.
  gdbus(watcher.item_bus, menu_path, "com.canonical.dbusmenu.Event",
        std::to_string(main_id) + " clicked '<int32 0>' 0");
  EXPECT_TRUE(loop_until([&] { return app->show_calls == 1; }));
  // Choosing the main window item must not also end the program.
  EXPECT_TRUE(app->exit_codes.empty());
  gdbus(watcher.item_bus, menu_path, "com.canonical.dbusmenu.Event",
        std::to_string(quit_id) + " clicked '<int32 0>' 0");
  EXPECT_TRUE(loop_until([&] { return app->exit_codes == std::vector<int>{0}; }));

  // An unknown id must do nothing, so both counters keep the values left by the two clicks.
  on_tray_menu_event(*app, "something_else");
  EXPECT_EQ(app->show_calls, 1);
  EXPECT_EQ(app->exit_codes.size(), 1u);
}

}  // namespace
}  // namespace brevo::tray
