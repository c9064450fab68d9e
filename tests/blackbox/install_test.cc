#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/blackbox/black_box_app.h"

namespace brevo::blackbox {
namespace {

namespace fs = std::filesystem;

// Runs a command line; its exit status (non-zero on any failure to run it).
int run_shell(const std::string& command) { return std::system(command.c_str()); }

// `cmake --install` into a fresh prefix lays out a program that starts from there, a desktop
// entry a menu accepts with its icon, and start at login that points at the installed program
// rather than at the build tree.
TEST(BlackBoxInstall, AnInstalledProgramStartsAndItsDesktopEntryAndAutostartPointAtIt) {
  fs::path prefix = fs::temp_directory_path() / ("brevo-install-" + std::to_string(::getpid()));
  fs::remove_all(prefix);
  ASSERT_EQ(run_shell("cmake --install '" BREVO_BUILD_DIR "' --prefix '" + prefix.string() + "' >/dev/null"), 0);

  fs::path program = prefix / "lib" / "brevoscribe" / "brevoscribe";
  EXPECT_TRUE(fs::exists(program));
  EXPECT_TRUE(fs::exists(prefix / "lib" / "brevoscribe" / "libonnxruntime.so.1"));
  EXPECT_TRUE(fs::exists(prefix / "share" / "icons" / "hicolor" / "scalable" / "apps" / "com.brevoscribe.svg"));
  EXPECT_EQ(fs::canonical(prefix / "bin" / "brevoscribe"), fs::canonical(program));

  fs::path entry = prefix / "share" / "applications" / "com.brevoscribe.desktop";
  std::string entry_text = read_text(entry);
  EXPECT_NE(entry_text.find("Exec=\"" + program.string() + "\""), std::string::npos) << entry_text;
  EXPECT_NE(entry_text.find("Icon=com.brevoscribe"), std::string::npos);
  EXPECT_EQ(run_shell("desktop-file-validate '" + entry.string() + "'"), 0) << entry_text;

  {
    BlackBoxApp::Options options;
    options.executable = prefix / "bin" / "brevoscribe";
    BlackBoxApp app(options);
    ASSERT_TRUE(app.started()) << app.output();
    auto enabled = app.call("set_auto_start_enabled", {{"enabled", true}});
    EXPECT_EQ(enabled.status, 200) << enabled.body;
    std::string autostart = read_text(app.home() / "config" / "autostart" / "com.brevoscribe.desktop");
    EXPECT_NE(autostart.find("Exec=\"" + program.string() + "\""), std::string::npos) << autostart;
    EXPECT_EQ(app.stop(), 0);
  }
  fs::remove_all(prefix);
}

}  // namespace
}  // namespace brevo::blackbox
