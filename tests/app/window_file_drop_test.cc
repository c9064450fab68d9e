/*
 * Checks the two halves of dropping files on the window: turning a list of URIs into local paths,
 * and turning raw drag signals into events for the page.
 */
#include "app/window/window_file_drop.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brevo {
namespace {

TEST(WindowFileDrop, KeepsLocalFilesOfAUriListAsPaths) {
  // A file URI counts as local with an empty host or localhost, and its percent escapes are
  // decoded as UTF-8 bytes. Another scheme, another host, a broken escape or plain text is skipped
  // without spoiling the rest. The null pointer ends the list.
  const char* uris[] = {"file:///home/u/a%20b.wav",
                        "file://localhost/home/u/folder",
                        "file:///home/u/%E4%BC%9A%E8%AE%AE.mp3",
                        "https://example.com/x.mp3",
                        "file://otherhost/share/y.wav",
                        "file:///bad%zzescape",
                        "not a uri",
                        nullptr};
  EXPECT_EQ(local_paths_of_uris(uris),
            (std::vector<std::string>{"/home/u/a b.wav", "/home/u/folder", "/home/u/会议.mp3"}));
  EXPECT_TRUE(local_paths_of_uris(nullptr).empty());
}

TEST(WindowFileDrop, ReportsOneEnterPerDragThenLeaveOrDropWithThePaths) {
  std::vector<std::pair<std::string, nlohmann::json>> seen;
  DropTracker tracker(
      [&](std::string_view event, const nlohmann::json& payload) { seen.emplace_back(std::string(event), payload); });
  tracker.leave();  // nothing was dragged in yet
  tracker.motion();
  tracker.motion();
  tracker.leave();
  tracker.motion();
  tracker.leave();  // the window shell leaves before every drop
  tracker.drop({"/m/a.wav", "/m/folder"});
  tracker.drop({});

  const nlohmann::json empty = nlohmann::json::object();
  // Eight calls give six events: the first leave and the repeated motion are silent. A drop is
  // reported even after a leave and even with no paths.
  const std::vector<std::pair<std::string, nlohmann::json>> expected{
      {"window://drag-enter", empty},
      {"window://drag-leave", empty},
      {"window://drag-enter", empty},
      {"window://drag-leave", empty},
      {"window://drag-drop", {{"paths", {"/m/a.wav", "/m/folder"}}}},
      {"window://drag-drop", {{"paths", nlohmann::json::array()}}},
  };
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace brevo
