/*
 * Appends log lines to one file and moves it aside under a time-stamped name before a line would
 * take it past max_bytes. open prepares the folder and rotates at once if the file it finds is
 * already full; after that, write decides when to rotate. write and flush take mutex_, the private
 * helpers do not, so rotate needs the lock held or, as in open, a sink nobody else has yet.
 */
#include "base/log/rotating_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace brevo::log {

namespace fs = std::filesystem;

std::expected<std::unique_ptr<RotatingFileSink>, std::string> RotatingFileSink::open(FileSinkConfig config) {
  std::unique_ptr<RotatingFileSink> sink(new RotatingFileSink(std::move(config)));
  std::error_code ec;
  fs::create_directories(sink->config_.dir, ec);
  if (ec) return std::unexpected("cannot create log folder: " + ec.message());
  // Logs tell what the user did: only the user may read them, also in folders made by older builds.
  ::chmod(sink->config_.dir.c_str(), 0700);
  if (auto opened = sink->open_current(); !opened) return std::unexpected(opened.error());
  if (sink->size_ >= sink->config_.max_bytes) sink->rotate();
  sink->prune(sink->config_.keep_rotated);
  return sink;
}

fs::path RotatingFileSink::current_path() const { return config_.dir / (config_.app_name + ".log"); }

std::expected<void, std::string> RotatingFileSink::open_current() {
  // The mode given here counts only when the file is created; the fchmod below narrows one that
  // already existed.
  int fd = ::open(current_path().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot open log file " + current_path().string() + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  struct stat info {};
  size_ = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  file_.reset(::fdopen(fd, "ab"));
  if (!file_) {
    ::close(fd);
    return std::unexpected("cannot open log file " + current_path().string());
  }
  return {};
}

void RotatingFileSink::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  // An empty file takes even a line over the limit, since rotating would gain nothing. With a
  // limit of 100, a line of 20 still fits at size 80 but rotates first at size 90.
  if (size_ > 0 && size_ + line.size() > config_.max_bytes) rotate();
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_.get());
  std::fflush(file_.get());
  size_ += line.size();
}

void RotatingFileSink::flush() {
  std::lock_guard lock(mutex_);
  if (file_) std::fflush(file_.get());
}

void RotatingFileSink::prune(std::size_t keep) {
  const std::string prefix = config_.app_name + "_";
  std::vector<std::pair<std::string, fs::path>> rotated;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(config_.dir, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() > prefix.size() + 4 && name.starts_with(prefix) && name.ends_with(".log")) {
      rotated.emplace_back(name.substr(prefix.size(), name.size() - prefix.size() - 4), entry.path());
    }
  }
  // The stamps are zero-padded, so text order puts the earliest stamp first: of seven files with
  // `keep` 5, the first two go.
  std::sort(rotated.begin(), rotated.end());
  for (std::size_t i = 0; rotated.size() - i > keep && i < rotated.size(); ++i) {
    fs::remove(rotated[i].second, ec);
  }
}

void RotatingFileSink::rotate() {
  file_.reset();
  // One fewer stays, to make room for the file about to be renamed: with keep_rotated 5, four are
  // left and the rename makes five.
  prune(config_.keep_rotated > 0 ? config_.keep_rotated - 1 : 0);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string stamp =
      fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", config_.app_name, local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // Several rotations within one second get "_01", "_02", ... after the time: every rotated file
  // keeps its own name, ends in ".log" (so pruning and export see it) and sorts after the earlier
  // ones of that second and before those of the next.
  fs::path target = config_.dir / (stamp + ".log");
  std::error_code ec;
  for (int sequence = 1; fs::exists(fs::symlink_status(target, ec)) && sequence < 100; ++sequence) {
    target = config_.dir / fmt::format("{}_{:02}.log", stamp, sequence);
  }
  // If the rename fails, open_current opens the same file again for appending and reads its size,
  // so lines still reach it and a later write tries to rotate again.
  fs::rename(current_path(), target, ec);
  (void)open_current();
}

}  // namespace brevo::log
