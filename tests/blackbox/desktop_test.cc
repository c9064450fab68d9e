#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "tests/blackbox/black_box_app.h"
#include "tests/db/temp_dir.h"

// Last: Xlib's macros (None, Status, True) would clash with the headers above.
#include <X11/Xlib.h>

#include "tests/blackbox/xdnd_source.h"

extern char** environ;

namespace brevo::blackbox {
namespace {

// A private X server for the window tests.
class XServer {
 public:
  // Xvfb picks a free display itself and writes its number to the pipe (-displayfd), so tests
  // running side by side never fight over one.
  XServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::string fd_text = std::to_string(fds[1]);
    char xvfb[] = "Xvfb";
    char displayfd[] = "-displayfd";
    char screen_flag[] = "-screen";
    char screen_number[] = "0";
    char geometry[] = "1280x800x24";
    char nolisten[] = "-nolisten";
    char tcp[] = "tcp";
    char* argv[] = {xvfb, displayfd, fd_text.data(), screen_flag, screen_number, geometry, nolisten, tcp, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
      pid_ = -1;
      return;
    }
    display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0; }
  const std::string& display() const { return display_; }

  // The main window's X id, or "" when it does not exist. It is the top-level window of the
  // program's own class (the tray's fallback window has another).
  std::string main_window_id() const {
    std::string command = "DISPLAY=" + display_ +
                          " xwininfo -root -tree 2>/dev/null | grep '\"Brevoscribe\": (\"brevoscribe\"' | head -n1 |"
                          " awk '{print $1}'";
    std::string id = read_command(command);
    return id.substr(0, id.find_first_of("\r\n"));
  }

  // The main window's "IsViewable" or "IsUnMapped", or "" when it does not exist.
  std::string main_window_state() const {
    std::string id = main_window_id();
    if (id.empty()) return "";
    std::string info = read_command("DISPLAY=" + display_ + " xwininfo -id " + id);
    auto at = info.find("Map State: ");
    if (at == std::string::npos) return "";
    return info.substr(at + 11, info.find_first_of("\r\n", at) - at - 11);
  }

  // Waits until the main window is in `state`; false when the deadline passes first.
  bool wait_for_main_window(const std::string& state, std::chrono::seconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (main_window_state() != state) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // Asks the main window to close, as a window manager does when its close button is pressed.
  bool close_main_window() const {
    std::string id = main_window_id();
    if (id.empty()) return false;
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_.c_str()), XCloseDisplay);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::stoul(id, nullptr, 16));
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (XSendEvent(display.get(), event.xclient.window, False, NoEventMask, &event) == 0) return false;
    XFlush(display.get());
    return true;
  }

 private:
  static std::string read_command(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    std::array<char, 256> line{};
    while (pipe && std::fgets(line.data(), line.size(), pipe.get())) text += line.data();
    return text;
  }

  pid_t pid_ = -1;
  std::string display_;
};

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t found = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++found;
  return found;
}

TEST(BlackBoxDesktop, WindowIsShownOnceStarted) {
  XServer x;
  ASSERT_TRUE(x.running());
  BlackBoxApp::Options options;
  options.display = x.display();
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  // Shown by the page once its theme is applied, or by the watchdog after three seconds
  // (the placeholder page embedded without a front-end build never shows it).
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  EXPECT_EQ(x.main_window_state(), "IsViewable");
  EXPECT_LE(count(app.output(), "[app][startup] window_show_fallback"), 1u) << app.output();
  EXPECT_EQ(app.stop(), 0);
}

TEST(BlackBoxDesktop, SecondLaunchShowsTheFirstWindow) {
  XServer x;
  ASSERT_TRUE(x.running());
  BlackBoxApp::Options options;
  options.display = x.display();
  BlackBoxApp first(options);
  ASSERT_TRUE(first.started()) << first.output();
  const auto ready_at = std::chrono::steady_clock::now();
  // Closed to the background first, so only the second launch can bring it back. The start-up
  // watchdog shows a hidden window once, three seconds after set-up: its moment must be over.
  ASSERT_TRUE(x.wait_for_main_window("IsViewable", std::chrono::seconds(20))) << first.output();
  while (first.output().find("[app][startup] window_show_fallback") == std::string::npos &&
         std::chrono::steady_clock::now() < ready_at + std::chrono::milliseconds(3500)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A show the page asked for before the close can still land after it on a loaded machine:
  // close again until the window stays hidden.
  bool hidden = false;
  for (int attempt = 0; attempt < 3 && !hidden; ++attempt) {
    ASSERT_TRUE(x.close_main_window());
    hidden = x.wait_for_main_window("IsUnMapped", std::chrono::seconds(10));
  }
  ASSERT_TRUE(hidden) << first.output();

  BlackBoxApp::Options again = options;
  again.home = first.home();
  again.start_timeout = std::chrono::seconds(5);
  BlackBoxApp second(again);
  EXPECT_EQ(second.wait_exit(std::chrono::seconds(5)), 0) << second.output();
  EXPECT_TRUE(x.wait_for_main_window("IsViewable", std::chrono::seconds(10))) << first.output();
  EXPECT_EQ(first.stop(), 0);
}

// Runnable stand-in models in place of the catalogue's files, installed in `model_root`; the
// answer is the pin override to hand the program.
std::filesystem::path install_runnable_models(const std::filesystem::path& scratch,
                                              const std::filesystem::path& model_root) {
  const std::string stubs = BREVO_STUB_MODELS_DIR;
  const std::string vad = "speech_fsmn_vad_zh-cn-16k-common-onnx/";
  const std::string punc = "punc_ct-transformer_zh-cn-common-vocab272727-onnx/";
  const std::string sense = "SenseVoiceSmall-onnx/";
  std::string command = std::string(BREVO_STAGE_MODELS) + " '" + (scratch / "hub").string() + "' '" +
                        (scratch / "pins.json").string() + "' '" + model_root.string() + "'";
  for (const auto& [file, source] : std::vector<std::pair<std::string, std::string>>{
           {vad + "model_quant.onnx", "vad_stub/model.onnx"},
           {vad + "config.yaml", "vad_stub/config.yaml"},
           {vad + "am.mvn", "vad_stub/am.mvn"},
           {punc + "model_quant.onnx", "asr_stub/punctuation/model_quant.onnx"},
           {punc + "config.yaml", "asr_stub/punctuation/config.yaml"},
           {punc + "tokens.json", "asr_stub/punctuation/tokens.json"},
           {sense + "model_quant.onnx", "asr_stub/sense_voice/model_quant.onnx"},
           {sense + "config.yaml", "asr_stub/sense_voice/config.yaml"},
           {sense + "tokens.json", "asr_stub/sense_voice/tokens.json"},
           {sense + "am.mvn", "asr_stub/sense_voice/am.mvn"}}) {
    command += " '" + file + "=" + stubs + "/" + source + "'";
  }
  if (std::system(command.c_str()) != 0) return {};
  return scratch / "pins.json";
}

// The whole road of a dropped file in the desktop window: an X drag and drop onto the window,
// the page's import, the task, and the page reloading the history once the task completed.
TEST(BlackBoxDesktop, FileDroppedOnTheWindowIsTranscribed) {
  XServer x;
  ASSERT_TRUE(x.running());
  testing_support::TempDir home;
  auto pins = install_runnable_models(home / "scratch", home / "data" / "com.brevoscribe" / "models");
  ASSERT_FALSE(pins.empty());
  std::filesystem::create_directories(home / "media");
  const auto spoken = home / "media" / "drop me.wav";
  const std::string speak = "espeak-ng -w '" + spoken.string() + "' 'Hello there. This is a short test.'";
  ASSERT_EQ(std::system(speak.c_str()), 0);

  BlackBoxApp::Options options;
  options.display = x.display();
  options.home = home.path();
  // Nothing is fetched: the models are in place and the hub address is a closed port.
  options.extra_env = {{"BREVO_MODEL_CATALOGUE_PINS", pins.string()}, {"BREVO_MODEL_HUB_ORIGIN", "http://127.0.0.1:9"}};
  BlackBoxApp app(options);
  ASSERT_TRUE(app.started()) << app.output();
  ASSERT_TRUE(x.wait_for_main_window("IsViewable", std::chrono::seconds(20))) << app.output();
  const std::string id = x.main_window_id();
  ASSERT_FALSE(id.empty());

  XdndSource source(x.display());
  ASSERT_TRUE(source.ready());
  // The file with its space escaped, its folder through localhost (the same file again, which
  // the import leaves out), and a web address that is no file.
  const std::string uris = "file://" + home.path().string() + "/media/drop%20me.wav\r\nfile://localhost" +
                           home.path().string() + "/media\r\nhttps://example.com/a.mp3\r\n";
  const std::string received = "[app][window] files_dropped count=2";
  const std::string imported = "[task][command] import_media";
  const std::string reloaded = "[history][command] list_history returned 1";
  auto seen = [&](const std::string& line) { return app.output().find(line) != std::string::npos; };
  auto wait_for = [&](const std::string& line, std::chrono::steady_clock::time_point until) {
    while (!seen(line) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seen(line);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The web view takes drops once the page has loaded, and the page hears of a drop only once
  // its event stream is open: on a loaded machine the first drops may be refused or go unheard,
  // so the drop is repeated until the page imports it.
  bool finished = false;
  while (!seen(imported) && std::chrono::steady_clock::now() < deadline) {
    if (source.drop(std::stoul(id, nullptr, 16), uris, std::chrono::seconds(2))) {
      finished = true;
      wait_for(imported, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    }
  }
  ASSERT_TRUE(finished) << app.output();
  wait_for(reloaded, deadline);
  EXPECT_TRUE(seen(received)) << app.output();
  // The models were in place, so the set-up overlay had nothing to fetch.
  EXPECT_FALSE(seen("[model][command] download_model")) << app.output();
  EXPECT_TRUE(seen(reloaded)) << app.output();
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace brevo::blackbox
