/*
 * Joins the .log files of the log folder into one export file, oldest first, each under a header
 * with its name. export_logs runs write_log_export as blocking work and turns its outcome into the
 * command's result. write_log_export checks the target, lists the logs, fills a temporary file
 * beside the target and renames it into place. The small classes own the descriptors and the
 * temporary name, so every early return cleans up.
 */
#include "app/diagnostics/log_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "app/log_channels.h"
#include "base/log/log.h"

namespace brevo::diagnostics {

namespace fs = std::filesystem;

namespace {

struct LogFile {
  fs::file_time_type modified;
  fs::path path;
};

// Reads errno when called, so it must run before another call can overwrite the failure's code.
std::string system_text() { return std::strerror(errno); }

std::expected<std::vector<LogFile>, SystemError> list_log_files(const fs::path& log_dir) {
  std::error_code ec;
  fs::directory_iterator it(log_dir, ec);
  if (ec) return std::unexpected(SystemError::file(fmt::format("cannot list {}: {}", log_dir.string(), ec.message())));
  std::vector<LogFile> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // Only the last extension counts: `app.log` is taken, while `app.log.1` has the extension `.1`
    // and is passed over.
    if (path.extension() != ".log") continue;
    std::error_code meta;
    auto modified = fs::last_write_time(path, meta);
    // A file that cannot be inspected, for instance because it was removed after being listed, is
    // skipped and does not fail the export.
    if (meta || !fs::is_regular_file(path, meta)) continue;
    files.push_back({modified, path});
  }
  std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
    // The path breaks ties between equal times, so the order does not depend on how the folder is
    // listed.
    return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
  });
  return files;
}

// Sole owner of a descriptor, with -1 meaning none. Copying is disabled because two owners would
// close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes and reports the close's own failure (a delayed write error shows there).
  bool close() {
    int fd = fd_;
    // Cleared before closing so the destructor cannot close the number again, even when this close
    // fails.
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The temporary file beside the target: removed unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(int dir_fd, std::string name) : dir_fd_(dir_fd), name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!name_.empty()) ::unlinkat(dir_fd_, name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& name() const { return name_; }
  void release() { name_.clear(); }

 private:
  int dir_fd_;
  std::string name_;
};

// Loops because write may accept only part of the data: if 3000 of 8192 bytes are taken, the next
// turn sends the remaining 5192. An interrupted call is retried.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Gathers small pieces so the file sees few, large writes.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) {
    // With 8000 bytes held, a piece of 500 would exceed 8192, so the 8000 go out first and the 500
    // start a fresh buffer.
    if (used_ + bytes.size() > buffer_.size() && !flush()) return false;
    // Large pieces bypass the buffer. Order is kept, since anything held was flushed by the line
    // above.
    if (bytes.size() >= buffer_.size()) return write_all(fd_, bytes.data(), bytes.size());
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return true;
  }
  // The destructor does not flush, so the owner must call this after the last write or lose the
  // tail.
  bool flush() {
    bool ok = write_all(fd_, buffer_.data(), used_);
    used_ = 0;
    return ok;
  }

 private:
  int fd_;
  std::array<char, 8192> buffer_{};
  std::size_t used_ = 0;
};

std::string random_suffix() {
  std::random_device random;
  return fmt::format("{:08x}", random());
}

}  // namespace

std::expected<std::size_t, SystemError> write_log_export(const fs::path& log_dir, const fs::path& target) {
  // The target comes from the page: only an absolute path, never a link in its last part, only
  // a new or regular file, and the old content replaced in one step (a temporary file beside it,
  // then a rename), so a failed export leaves what was there and nothing is written through a link.
  if (!target.is_absolute())
    return std::unexpected(SystemError::file("export target is not absolute: " + target.string()));
  const fs::path folder = target.parent_path();
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(SystemError::file("export target names no file: " + target.string()));
  }

  auto files = list_log_files(log_dir);
  if (!files) return std::unexpected(files.error());

  // Later steps work relative to this open folder, so they stay in the same directory even if its
  // path is renamed meanwhile.
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0)
    return std::unexpected(SystemError::file(fmt::format("cannot open {}: {}", folder.string(), system_text())));
  struct stat existing {};
  bool target_exists = ::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  // ENOENT just means a new file; any other error leaves the target's kind unknown, so the export
  // stops.
  if (!target_exists && errno != ENOENT) {
    return std::unexpected(SystemError::file(fmt::format("cannot inspect {}: {}", target.string(), system_text())));
  }
  if (target_exists && !S_ISREG(existing.st_mode)) {
    return std::unexpected(SystemError::file("export target is not a regular file: " + target.string()));
  }

  std::string temporary_name;
  FileDescriptor out;
  // Only a name collision is worth another attempt with a new suffix; other errors end the loop at
  // once.
  for (int attempt = 0; attempt < 16 && out.get() < 0; ++attempt) {
    // For `logs.txt` this gives a name such as `.logs.txt.0a1b2c3d.tmp`.
    temporary_name = "." + name + "." + random_suffix() + ".tmp";
    out.reset(::openat(dir.get(), temporary_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0 && errno != EEXIST) break;
  }
  if (out.get() < 0)
    return std::unexpected(SystemError::file(fmt::format("cannot create {}: {}", target.string(), system_text())));
  // Declared after `dir` so it is destroyed first, while the folder descriptor its unlinkat needs
  // is still open.
  TemporaryFile temporary(dir.get(), temporary_name);

  auto write_failed = [&] {
    return std::unexpected(SystemError::file(fmt::format("cannot write {}: {}", target.string(), system_text())));
  };
  BufferedWriter writer(out.get());
  std::array<char, 8192> chunk{};
  std::size_t written = 0;
  for (const LogFile& file : *files) {
    // An earlier export kept in the log folder is not copied into the new one.
    struct stat info {};
    // Device and inode identify the file whatever path leads to it. `existing` holds real data
    // only when the target exists.
    if (target_exists && ::stat(file.path.c_str(), &info) == 0 && info.st_dev == existing.st_dev &&
        info.st_ino == existing.st_ino) {
      continue;
    }
    std::ifstream in(file.path, std::ios::binary);
    if (!in)
      return std::unexpected(SystemError::file(fmt::format("cannot open {}: {}", file.path.string(), system_text())));
    if (!writer.write("===== " + file.path.filename().string() + " =====\n")) return write_failed();
    while (in) {
      in.read(chunk.data(), chunk.size());
      // The last read is usually short and sets the fail state, yet gcount still counts its bytes:
      // a 10000-byte file gives 8192, then 1808.
      if (!writer.write(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())))) return write_failed();
    }
    // Reaching the end also sets failbit, so only bad() is taken as a read error.
    if (in.bad())
      return std::unexpected(SystemError::file(fmt::format("cannot read {}: {}", file.path.string(), system_text())));
    if (!writer.write("\n")) return write_failed();
    ++written;
  }
  // All three must succeed before the rename, or an incomplete file could replace the old export.
  if (!writer.flush() || ::fsync(out.get()) != 0 || !out.close()) return write_failed();
  if (::renameat(dir.get(), temporary_name.c_str(), dir.get(), name.c_str()) != 0) {
    return std::unexpected(SystemError::file(fmt::format("cannot replace {}: {}", target.string(), system_text())));
  }
  // The temporary name no longer exists after the rename, so the destructor has nothing to remove.
  temporary.release();
  return written;
}

std::expected<void, SystemError> export_logs(AppHandle& app, const std::string& path) {
  fs::path log_dir = app.paths().log_dir;
  if (log_dir.empty()) return std::unexpected(SystemError::internal("log folder unknown"));
  // Both values are captured by copy, so the work holds no reference to this call's locals.
  auto pending = app.runtime().run_blocking([log_dir, path] { return write_log_export(log_dir, path); });
  std::optional<std::expected<std::size_t, SystemError>> written;
  try {
    written.emplace(pending.get());
  } catch (const std::exception& e) {
    // An exception from the work or from waiting on it becomes an ordinary error result.
    return std::unexpected(SystemError::internal(std::string("export task failed: ") + e.what()));
  }
  if (!*written) return std::unexpected(written->error());
  log::info(app_log::kDiagnostics, "[app][command] logs_exported file_count={}", **written);
  return {};
}

}  // namespace brevo::diagnostics
