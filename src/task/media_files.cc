#include "task/media_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

class Collector {
 public:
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
    std::error_code ec;
    fs::directory_iterator listing(dir, ec);
    if (ec) {
      log::warn(logs::kMediaFiles, "[task][service] skip unreadable dir path={} error={}",
                text::path_to_utf8_lossy(dir), ec.message());
      return {};
    }
    std::vector<fs::directory_entry> entries;
    for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
    std::ranges::stable_sort(entries, [](const fs::directory_entry& a, const fs::directory_entry& b) {
      return a.path().filename().native() < b.path().filename().native();
    });
    for (const auto& entry : entries) {
      if (entry.path().filename().native().starts_with('.')) continue;
      std::error_code type_ec;
      if (entry.is_symlink(type_ec)) continue;
      if (entry.is_directory(type_ec)) {
        if (auto walked = walk(entry.path()); !walked) return walked;
        continue;
      }
      auto extension = supported_media_extension(entry.path());
      if (!extension) continue;
      if ((*extension == "ts" || *extension == "mts") && !looks_like_transport_stream(entry.path())) continue;
      if (auto pushed = push(entry.path()); !pushed) return pushed;
    }
    return {};
  }

  std::vector<std::string> take() { return std::move(paths_); }

 private:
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
  return fs::path(percent_decode(rest));
}

bool looks_like_transport_stream(const fs::path& path) {
  io::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

std::expected<std::vector<std::string>, TaskServiceError> expand_media_paths(const std::vector<std::string>& entries) {
  Collector collector;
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
