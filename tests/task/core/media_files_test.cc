#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "task/media_files.h"
#include "tests/db/temp_dir.h"

namespace brevo::task {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string packets(std::size_t size, std::size_t count) {
  std::string bytes(size * count, 'a');
  for (std::size_t i = 0; i < count; ++i) bytes[i * size] = 0x47;
  return bytes;
}

std::vector<std::string> names_below(const std::vector<std::string>& paths, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(fs::path(p).lexically_relative(root).string());
  return out;
}

TEST(MediaFiles, ExtensionsAreMatchedCaseInsensitivelyOnTheLastComponentOnly) {
  struct Case {
    const char* path;
    std::optional<std::string> extension;
  };
  const Case cases[] = {{"/m/A.MP3", "mp3"},
                        {"/m/b.Mp3", "mp3"},
                        {"/m/c.m2ts", "m2ts"},
                        {"/m/.mp3", std::nullopt},
                        {"/m/song.mp3.txt", std::nullopt},
                        {"/m/x.mp3 ", std::nullopt},
                        {"/m/noext", std::nullopt},
                        {"/m.mp3/file", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(supported_media_extension(c.path), c.extension) << c.path;
}

TEST(MediaFiles, FoldersAreWalkedInByteOrderSkippingHiddenEntriesLinksAndNonMedia) {
  testing_support::TempDir dir;
  fs::path root = dir / "drop";
  for (auto name : {"b.wav", "A.mp3", "a.flac", "c/x.ogg", ".hidden.mp3", ".cache/y.mp3", "notes.txt"})
    write(root / name);
  write(dir / "elsewhere" / "z.mp3");
  fs::create_directory_symlink(dir / "elsewhere", root / "linked");
  fs::create_symlink(dir / "elsewhere" / "z.mp3", root / "link.mp3");

  auto found = expand_media_paths({root.string()});
  ASSERT_TRUE(found);
  EXPECT_EQ(names_below(*found, root), (std::vector<std::string>{"A.mp3", "a.flac", "b.wav", "c/x.ogg"}));

  // A dropped link is followed; a file URL and its plain path are one file; duplicates collapse.
  fs::path spaced = dir / "a b.mp3";
  write(spaced);
  auto mixed = expand_media_paths({"file://" + (dir / "a%20b.mp3").string(), spaced.string(), spaced.string(),
                                   "file://localhost" + spaced.string(), (root / "link.mp3").string(),
                                   (dir / "missing.wav").string(), (dir / "skip.doc").string()});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed,
            (std::vector<std::string>{spaced.string(), (root / "link.mp3").string(), (dir / "missing.wav").string()}));
}

TEST(MediaFiles, TransportStreamsFoundInFoldersNeedFourSyncBytes) {
  testing_support::TempDir dir;
  fs::path root = dir / "ts";
  write(root / "app.ts", "export const x = 1;\nfunction y() {}\n");
  write(root / "clip.ts", packets(188, 8));
  write(root / "short.ts", packets(188, 3).substr(0, 500));
  write(root / "wide.mts", packets(192, 5));
  write(root / "odd.m2ts", "not checked");
  auto found = expand_media_paths({root.string()});
  ASSERT_TRUE(found);
  EXPECT_EQ(names_below(*found, root), (std::vector<std::string>{"clip.ts", "odd.m2ts", "wide.mts"}));
  // Dropped on its own, a .ts file is taken without a look inside.
  EXPECT_EQ(expand_media_paths({(root / "app.ts").string()})->size(), 1u);
}

TEST(MediaFiles, MoreThan512MediaFilesRefuseTheWholeImport) {
  testing_support::TempDir dir;
  for (int i = 0; i < 513; ++i) write(dir / "many" / (std::to_string(i) + ".wav"));
  auto refused = expand_media_paths({(dir / "many").string()});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "408006");
  fs::remove(dir / "many" / "0.wav");
  EXPECT_EQ(expand_media_paths({(dir / "many").string()})->size(), 512u);
}

// Runs the expansion as a user without root's right to read everything: in a child that drops
// to "nobody" when the test runs as root. The paths found, or nullopt on an error.
std::optional<std::vector<std::string>> expand_unprivileged(const std::vector<std::string>& entries) {
  if (::geteuid() != 0) {
    auto found = expand_media_paths(entries);
    if (!found) return std::nullopt;
    return *found;
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    auto found = expand_media_paths(entries);
    if (!found) ::_exit(2);
    std::string out;
    for (const auto& path : *found) out += path + "\n";
    if (::write(pipe_fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) ::_exit(4);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::vector<std::string> paths;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) paths.push_back(line);
  return paths;
}

// What cannot be read is skipped alone: a locked folder (given or met in a walk) and a locked
// ".ts" file drop out, the entries after them in the same folder are still collected.
TEST(MediaFiles, UnreadableEntriesAreSkippedAndTheRestCollected) {
  testing_support::TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  write(dir / "locked" / "a.wav");
  write(dir / "open" / "a.wav");
  write(dir / "open" / "b-locked" / "x.wav");
  write(dir / "open" / "c.ts", packets(188, 8));
  write(dir / "open" / "d.wav");
  write(dir / "open" / "e" / "f.wav");
  for (const fs::path& folder : {dir / "open", dir / "open" / "e"}) fs::permissions(folder, fs::perms(0755));
  for (const fs::path& file : {dir / "open" / "a.wav", dir / "open" / "d.wav", dir / "open" / "e" / "f.wav"})
    fs::permissions(file, fs::perms(0644));
  for (const fs::path& locked : {dir / "locked", dir / "open" / "b-locked", dir / "open" / "c.ts"})
    fs::permissions(locked, fs::perms::none);
  auto found = expand_unprivileged({(dir / "locked").string(), (dir / "open").string()});
  for (const fs::path& locked : {dir / "locked", dir / "open" / "b-locked"}) fs::permissions(locked, fs::perms(0700));
  ASSERT_TRUE(found);
  EXPECT_EQ(names_below(*found, dir.path()), (std::vector<std::string>{"open/a.wav", "open/d.wav", "open/e/f.wav"}));
}

// FIFOs, sockets and devices named like media are neither opened nor collected: a FIFO called
// "x.ts" with no writer would hold a reading open() for ever.
TEST(MediaFiles, SpecialFilesInFoldersAreSkippedWithoutWaitingOnThem) {
  testing_support::TempDir dir;
  fs::path root = dir / "drop";
  write(root / "b.wav");
  write(root / "clip.ts", packets(188, 8));
  for (auto name : {"x.ts", "y.mts", "z.mp3"}) ASSERT_EQ(::mkfifo((root / name).c_str(), 0600), 0) << name;
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = (root / "s.wav").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  auto walk = std::async(std::launch::async, [&] { return expand_media_paths({root.string()}); });
  if (walk.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Lets a reader stuck in open() go, so the suite ends.
    for (auto name : {"x.ts", "y.mts"}) ::close(::open((root / name).c_str(), O_WRONLY | O_NONBLOCK));
    ADD_FAILURE() << "the walk waited on a FIFO";
  }
  auto found = walk.get();
  ::close(sock);
  ASSERT_TRUE(found);
  EXPECT_EQ(names_below(*found, root), (std::vector<std::string>{"b.wav", "clip.ts"}));
}

// A walk ends after its budget with OperationFailed, and an import without folders has no walk.
TEST(MediaFiles, AWalkPastItsBudgetFailsTheImport) {
  testing_support::TempDir dir;
  write(dir / "tree" / "a.wav");
  auto late = expand_media_paths({(dir / "tree").string()}, std::chrono::milliseconds(-1));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind(), TaskServiceError::Kind::OperationFailed);
  EXPECT_EQ(expand_media_paths({(dir / "tree" / "a.wav").string()}, std::chrono::milliseconds(-1))->size(), 1u);
}

// "%00" in a file URL would name a shorter path: the text is taken as it is, and it names no media.
TEST(MediaFiles, AFileUrlDecodingToANulIsNoLocalPath) {
  EXPECT_EQ(file_url_to_path("file:///music/a%00.mp3.txt"), std::nullopt);
  EXPECT_EQ(file_url_to_path("file:///music/a%20b.mp3"), fs::path("/music/a b.mp3"));
}

}  // namespace
}  // namespace brevo::task
