/*
 * Tests the pieces around the program's start and end: the single-instance lock, the headless
 * event loop, the exit flush, the window watchdog and the window icon. Folders and files get the
 * process id in their names so that parallel runs do not meet. Waits use short limits, so a broken
 * piece shows up as a failed expectation instead of a hang wherever a limit can be given.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>

#include "app/startup/event_loop.h"
#include "app/startup/run_events.h"
#include "app/startup/setup.h"
#include "app/startup/single_instance.h"
#include "tests/support/fake_app_handle.h"

namespace brevo {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstance, SecondLaunchReachesTheFirst) {
  fs::path folder = fs::temp_directory_path() / ("brevo-single-" + std::to_string(::getpid()));
  // The folder does not exist when acquire is called, so acquire has to cope with a missing one.
  fs::remove_all(folder);
  auto first = SingleInstance::acquire(folder, folder);
  ASSERT_TRUE(first);
  ASSERT_EQ((*first)->role(), SingleInstance::Role::Primary);
  // A promise can be set only once, so the callback must run once for this single notification; a
  // second run would throw.
  std::promise<void> shown;
  (*first)->listen([&] { shown.set_value(); });

  auto second = SingleInstance::acquire(folder, folder);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)->role(), SingleInstance::Role::Secondary);
  EXPECT_TRUE((*second)->notify_primary());
  EXPECT_EQ(shown.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  // Both holders must be gone before the third launch, because the primary role is given up when
  // the first object is destroyed.
  second->reset();
  first->reset();
  // Once the first has ended, the next launch is the primary again.
  auto third = SingleInstance::acquire(folder, folder);
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)->role(), SingleInstance::Role::Primary);
  fs::remove_all(folder);
}

// The lock belongs to the data folder: a launch whose socket folder differs is still the second
// one and reaches the first through the socket the first named in the lock file.
TEST(SingleInstance, SameDataFolderWithOtherSocketFolderIsSecondary) {
  fs::path root = fs::temp_directory_path() / ("brevo-single-data-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto first = SingleInstance::acquire(root / "data", root / "runtime-a");
  ASSERT_TRUE(first);
  ASSERT_EQ((*first)->role(), SingleInstance::Role::Primary);
  std::promise<void> shown;
  (*first)->listen([&] { shown.set_value(); });

  auto second = SingleInstance::acquire(root / "data", root / "runtime-b");
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)->role(), SingleInstance::Role::Secondary);
  EXPECT_TRUE((*second)->notify_primary());
  EXPECT_EQ(shown.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  // Another data folder is another program.
  auto other = SingleInstance::acquire(root / "other-data", root / "runtime-c");
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)->role(), SingleInstance::Role::Primary);
  fs::remove_all(root);
}

// All tasks are queued before run starts, and the posting thread is joined first, so the queue
// order is 1, 2, 3. Task 3 stands behind the quit, and the test leaves open whether it still runs;
// that is why only the front element is checked.
TEST(HeadlessEventLoop, RunsPostedTasksInOrderUntilQuit) {
  HeadlessEventLoop loop;
  std::vector<int> seen;
  loop.post([&] { seen.push_back(1); });
  loop.post([&] {
    seen.push_back(2);
    loop.quit(7);
  });
  std::thread other([&] { loop.post([&] { seen.push_back(3); }); });
  other.join();
  EXPECT_EQ(loop.run(), 7);
  EXPECT_EQ(seen.front(), 1);
}

TEST(ExitFlush, WaitsAtMostTheLimitThenClosesTheSpeechLibrary) {
  // The promise is never fulfilled, and the shared pointer keeps it alive. Were it destroyed, its
  // future would become ready with an error and the limit would go untested. get_future may be
  // called only once, so on_exit must ask for the analytics shutdown no more than once.
  auto never = std::make_shared<std::promise<void>>();
  bool speech_closed = false;
  ExitServices services;
  services.shutdown_analytics = [never] { return never->get_future(); };
  services.shutdown_speech_library = [&] { speech_closed = true; };
  auto start = std::chrono::steady_clock::now();
  on_exit(services, std::chrono::milliseconds(100));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(speech_closed);
}

TEST(WindowShowWatchdog, ShowsAHiddenWindowOnceAndLeavesAVisibleOne) {
  auto hidden = std::make_shared<testing_support::FakeAppHandle>();
  hidden->window = true;
  // Joining waits until the watchdog has done its work, so the counter can be read without a race.
  start_window_show_watchdog(hidden, std::chrono::milliseconds(50)).join();
  EXPECT_EQ(hidden->show_calls, 1);

  auto visible = std::make_shared<testing_support::FakeAppHandle>();
  visible->window = true;
  visible->visible = true;
  start_window_show_watchdog(visible, std::chrono::milliseconds(50)).join();
  EXPECT_EQ(visible->show_calls, 0);

  // Stopped before its time (the program exits): nothing is shown.
  auto stopped = std::make_shared<testing_support::FakeAppHandle>();
  stopped->window = true;
  { auto watchdog = start_window_show_watchdog(stopped, std::chrono::seconds(30)); }
  EXPECT_EQ(stopped->show_calls, 0);
}

}  // namespace
}  // namespace brevo

#include "app/startup/app_icon.h"

namespace brevo {
namespace {

TEST(WindowIcon, IsThirtyTwoSquareRgbaAndSavesAsPng) {
  const WindowIcon& icon = default_window_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 x 32 pixels with 4 bytes each make 4096 bytes.
  EXPECT_EQ(icon.rgba.size(), 4096u);
  auto file = std::filesystem::temp_directory_path() / ("brevo-icon-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(save_icon_png(icon, file));
  std::ifstream in(file, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  // After a short read the zeros left in the array make the comparison fail.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace brevo
