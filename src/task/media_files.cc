#include "task/media_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "base/io/unique_fd.h"
#include "base/text/path_text.h"
#include "base/text/utf8.h"
#include "task/log_channels.h"

namespace brevo::task {

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// What a listing says an entry is, without opening it.
enum class EntryKind { Folder, Link, Regular, Special };

struct ListedEntry {
  std::string name;
  EntryKind kind;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The kind from the listing's own type; only a file system that gives none costs a look at the
// entry itself (never following a link, never opening it).
std::optional<EntryKind> entry_kind(int dir_fd, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat info {};
    if (::fstatat(dir_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
    if (S_ISLNK(info.st_mode)) return EntryKind::Link;
    if (S_ISREG(info.st_mode)) return EntryKind::Regular;
    return EntryKind::Special;
  }
  if (type == DT_DIR) return EntryKind::Folder;
  if (type == DT_LNK) return EntryKind::Link;
  if (type == DT_REG) return EntryKind::Regular;
  return EntryKind::Special;
}

// A listing that keeps failing at one place is given up after this many tries in a row.
constexpr int kListingRetries = 8;

class Collector {
 public:
  explicit Collector(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) {}

  std::expected<void, TaskServiceError> push(const fs::path& path) {
    auto text = text::path_to_utf8(path);
    if (!text) {
      log::warn(logs::kMediaFiles, "[task][service] skip non-utf8 path={}", text::path_to_utf8_lossy(path));
      return {};
    }
    if (std::ranges::find(paths_, *text) != paths_.end()) return {};
    if (paths_.size() >= kMediaCollectionLimit)
      return std::unexpected(TaskServiceError(TaskServiceError::Kind::QueueFull));
    paths_.push_back(std::move(*text));
    return {};
  }

  std::expected<void, TaskServiceError> walk(const fs::path& dir) {
    auto listed = list(dir);
    if (!listed) {
      log::warn(logs::kMediaFiles, "[task][service] skip unreadable dir path={} error={}",
                text::path_to_utf8_lossy(dir), listed.error().message());
      return {};
    }
    std::ranges::stable_sort(*listed, [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
    for (const ListedEntry& entry : *listed) {
      if (std::chrono::steady_clock::now() > deadline_) {
        return std::unexpected(task_operation_failed("folder walk took too long at " + text::path_to_utf8_lossy(dir)));
      }
      if (entry.name.starts_with('.')) continue;
      // Links are neither followed nor collected; FIFOs, sockets and devices are no media, and
      // opening one could wait for ever.
      if (entry.kind == EntryKind::Link || entry.kind == EntryKind::Special) continue;
      fs::path path = dir / entry.name;
      if (entry.kind == EntryKind::Folder) {
        if (auto walked = walk(path); !walked) return walked;
        continue;
      }
      auto extension = supported_media_extension(path);
      if (!extension) continue;
      if ((*extension == "ts" || *extension == "mts") && !looks_like_transport_stream(path)) continue;
      if (auto pushed = push(path); !pushed) return pushed;
    }
    return {};
  }

  std::vector<std::string> take() { return std::move(paths_); }

 private:
  // The folder's entries with their kinds. An entry whose kind cannot be read is dropped alone;
  // the listing goes on with the next one. The folder is closed again before its subfolders are
  // walked, so a deep tree holds one descriptor at a time.
  static std::expected<std::vector<ListedEntry>, std::error_code> list(const fs::path& dir) {
    io::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(io::last_error());
    DirHandle handle(::fdopendir(fd.get()));
    if (!handle) return std::unexpected(io::last_error());
    fd.release();  // the listing owns it now
    int dir_fd = ::dirfd(handle.get());
    std::vector<ListedEntry> entries;
    int failures = 0;
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(handle.get());
      if (entry == nullptr) {
        if (errno == 0 || ++failures > kListingRetries) break;
        continue;
      }
      failures = 0;
      std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      auto kind = entry_kind(dir_fd, *entry);
      if (!kind) continue;
      entries.push_back(ListedEntry{std::string(name), *kind});
    }
    return entries;
  }

  std::chrono::steady_clock::time_point deadline_;
  std::vector<std::string> paths_;
};

}  // namespace

std::optional<std::string> supported_media_extension(const fs::path& path) {
  const std::string name = path.filename().native();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  if (!text::is_valid_utf8(extension)) return std::nullopt;
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (std::ranges::find(kSupportedMediaExtensions, std::string_view(extension)) == kSupportedMediaExtensions.end()) {
    return std::nullopt;
  }
  return extension;
}

std::optional<fs::path> file_url_to_path(std::string_view text) {
  if (!starts_with_ascii_case(text, "file:")) return std::nullopt;
  std::string_view rest = text.substr(5);
  // Query and fragment are not part of the path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    bool local = host.empty() || (host.size() == 9 && starts_with_ascii_case(host, "localhost"));
    if (!local) return std::nullopt;  // another machine's file: not a local path
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  std::string decoded = percent_decode(rest);
  // "%00" would cut the path where the system reads it: no local path.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(std::move(decoded));
}

bool looks_like_transport_stream(const fs::path& path) {
  // Never waits on the name: a FIFO or device called "x.ts" is refused, not opened for reading.
  io::UniqueFd fd = io::open_regular_file(path.c_str());
  if (!fd.valid()) return false;
  unsigned char head[4096];
  std::size_t have = 0;
  while (have < sizeof head) {
    ssize_t n = ::read(fd.get(), head + have, sizeof head - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  for (std::size_t packet : {188u, 192u, 204u}) {
    for (std::size_t offset = 0; offset < packet; ++offset) {
      if (offset + 3 * packet >= have) break;
      bool synced = true;
      for (std::size_t k = 0; k < 4 && synced; ++k) synced = head[offset + k * packet] == 0x47;
      if (synced) return true;
    }
  }
  return false;
}

std::expected<std::vector<std::string>, TaskServiceError> expand_media_paths(const std::vector<std::string>& entries,
                                                                             std::chrono::milliseconds budget) {
  Collector collector(std::chrono::steady_clock::now() + budget);
  for (const std::string& entry : entries) {
    fs::path path = file_url_to_path(entry).value_or(fs::path(entry));
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      if (auto walked = collector.walk(path); !walked) return std::unexpected(walked.error());
      continue;
    }
    if (!supported_media_extension(path)) continue;
    if (auto pushed = collector.push(path); !pushed) return std::unexpected(pushed.error());
  }
  return collector.take();
}

}  // namespace brevo::task
