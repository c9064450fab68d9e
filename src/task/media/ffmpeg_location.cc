/*
 * Picks the ffmpeg executable to run: the environment variable decides alone when set, then comes
 * a file beside the running program, then the folders of PATH. A failed search is logged once and
 * becomes a FfmpegMissing error whose detail gives the path tried or the system's reason. Nothing
 * is cached, so each call searches again.
 */
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "task/media/log_channels.h"
#include "task/media/media_decode.h"

namespace brevo::task {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFfmpegVariable = "VELMORANTE_FFMPEG";

bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

MediaDecodeError unavailable(std::string detail) {
  log::error(media_logs::kFfmpeg, "[task][media_decoder] ffmpeg unavailable detail={}", detail);
  return {MediaDecodeErrorKind::FfmpegMissing, std::move(detail)};
}

// An executable "ffmpeg" in a folder of PATH, the first found.
std::optional<fs::path> ffmpeg_on_path() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view dirs(path);
  while (true) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // An empty PATH entry means the current folder: "/usr/bin::/bin" tries "./ffmpeg" second.
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / "ffmpeg";
    if (is_regular(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

std::expected<fs::path, MediaDecodeError> resolve_ffmpeg_path() {
  if (const char* set = std::getenv(kFfmpegVariable)) {
    fs::path candidate(set);
    // A set variable is final: a wrong or empty value fails here, so a mistyped path is never
    // hidden by another ffmpeg.
    if (!is_regular(candidate)) return std::unexpected(unavailable("path=" + candidate.string()));
    return candidate;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(unavailable(ec.message()));
  fs::path beside = self.parent_path() / "ffmpeg";
  if (is_regular(beside)) return beside;
  // The program ships without its own ffmpeg on Linux; the system's is the usual one.
  if (auto found = ffmpeg_on_path()) return *found;
  return std::unexpected(unavailable("path=" + beside.string()));
}

}  // namespace brevo::task
