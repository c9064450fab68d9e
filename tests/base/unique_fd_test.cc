#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <utility>

#include "base/io/unique_fd.h"

namespace brevo::io {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnce) {
  int raw = open_null();
  ASSERT_GE(raw, 0);
  {
    UniqueFd fd(raw);
    EXPECT_TRUE(fd.valid());
    EXPECT_EQ(fd.get(), raw);
  }
  EXPECT_FALSE(is_open(raw));

  UniqueFd none;
  EXPECT_FALSE(none);
  EXPECT_FALSE(UniqueFd(-1).valid());
}

TEST(UniqueFd, MovesOwnershipAndReleasesOrReplaces) {
  int first = open_null();
  int second = open_null();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  UniqueFd a(first);
  UniqueFd b(std::move(a));
  EXPECT_FALSE(a.valid());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(b.get(), first);

  UniqueFd c(second);
  c = std::move(b);  // the old `second` is closed, `first` moves in
  EXPECT_FALSE(is_open(second));
  EXPECT_EQ(c.get(), first);

  int released = c.release();
  EXPECT_FALSE(c.valid());
  EXPECT_TRUE(is_open(released));
  c.reset(released);
  c.reset();
  EXPECT_FALSE(is_open(first));
}

TEST(UniqueFd, CloseReportsTheResult) {
  int raw = open_null();
  ASSERT_GE(raw, 0);
  UniqueFd fd(raw);
  EXPECT_EQ(fd.close(), 0);
  EXPECT_FALSE(fd.valid());
  EXPECT_FALSE(is_open(raw));
  EXPECT_EQ(fd.close(), 0);  // nothing held: nothing to close
}

// Only a regular file opens, and nothing on the way waits: a FIFO without a writer, a device and a
// folder are refused at once; the file's descriptor reads in blocking mode.
TEST(UniqueFd, OpenRegularFileRefusesWhatIsNotAFileWithoutWaiting) {
  auto dir = std::filesystem::temp_directory_path() / ("open-regular-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.ts") << "x";
  ASSERT_EQ(::mkfifo((dir / "fifo.ts").c_str(), 0600), 0);

  UniqueFd file = open_regular_file((dir / "a.ts").c_str());
  ASSERT_TRUE(file.valid());
  EXPECT_EQ(::fcntl(file.get(), F_GETFL) & O_NONBLOCK, 0);
  for (const std::string& path : {(dir / "fifo.ts").string(), std::string("/dev/null"), dir.string()}) {
    errno = 0;
    EXPECT_FALSE(open_regular_file(path.c_str()).valid()) << path;
    EXPECT_EQ(errno, ENODEV) << path;
  }
  EXPECT_FALSE(open_regular_file((dir / "missing").c_str()).valid());
  EXPECT_EQ(errno, ENOENT);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brevo::io
