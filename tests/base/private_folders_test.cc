#include "base/io/private_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace brevo::io {
namespace {

namespace fs = std::filesystem;

fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// Under the usual umask 022: folders made inside the program's own folders are 0700 and files
// there 0600, the own folder itself is narrowed again when it was left open; anywhere else the
// umask decides.
TEST(PrivateFolders, InsideTheProgramsOwnFoldersAlonePrivate) {
  const mode_t old_mask = ::umask(022);
  const fs::path root = fs::temp_directory_path() / ("brevo-private-folders-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path own = root / "data" / "app";
  add_private_folder(own);

  ASSERT_TRUE(make_folders(own / "models" / "repo"));
  EXPECT_EQ(mode_of(root / "data"), fs::perms(0755));
  for (const fs::path& folder : {own, own / "models", own / "models" / "repo"}) {
    EXPECT_EQ(mode_of(folder), fs::perms(0700)) << folder;
  }
  fs::permissions(own, fs::perms(0755));
  ASSERT_TRUE(make_folders(own));
  EXPECT_EQ(mode_of(own), fs::perms(0700));

  ASSERT_TRUE(make_folders(root / "chosen" / "recordings"));
  EXPECT_EQ(mode_of(root / "chosen" / "recordings"), fs::perms(0755));
  // A name that merely starts like the own folder is not inside it.
  ASSERT_TRUE(make_folders(root / "data" / "application"));
  EXPECT_EQ(mode_of(root / "data" / "application"), fs::perms(0755));

  EXPECT_EQ(new_file_mode(own / "models" / "repo" / "weights.onnx"), 0600u);
  EXPECT_EQ(new_file_mode(own / ".." / "app" / "x"), 0600u);
  EXPECT_EQ(new_file_mode(root / "chosen" / "export.txt"), 0666u);
  EXPECT_EQ(new_file_mode(own / ".." / "export.txt"), 0666u);

  ::umask(old_mask);
  fs::remove_all(root);
}

}  // namespace
}  // namespace brevo::io
