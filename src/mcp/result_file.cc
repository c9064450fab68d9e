/*
 * Writes a transcript to a file that must not exist yet. The path is checked completely before the
 * file is created, so a refused path leaves nothing on disk. Errors come back as finished
 * sentences for the agent.
 */
#include "mcp/result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "base/io/unique_fd.h"

namespace brevo::mcp {

namespace {

bool allowed_extension(const std::filesystem::path& path) {
  // Only the last extension counts: "a.tar.md" gives ".md". A file named just ".txt" has no
  // extension and is refused.
  std::string extension = path.filename().extension().string();
  if (extension.size() < 2) return false;  // none, or only the dot
  std::string lower;
  // Lowers ASCII letters only, independent of the locale, so "A.TXT" is accepted.
  for (char c : extension.substr(1)) lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  return lower == "txt" || lower == "md";
}

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

}  // namespace

std::expected<void, std::string> write_result_file(const std::string& path, std::string_view text) {
  // The system calls read a path up to its first NUL: a path holding one would create a file
  // other than the one whose extension was checked.
  if (path.find('\0') != std::string::npos) return std::unexpected("output_path must not contain a NUL character");
  std::filesystem::path file(path);
  if (!file.is_absolute()) return std::unexpected(fmt::format("output_path must be absolute: {}", path));
  if (!allowed_extension(file)) return std::unexpected(fmt::format("output_path must end with .txt or .md: {}", path));

  // O_EXCL makes the existence check and the creation one step, so a file that appears in between
  // is not overwritten.
  io::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) {
    // Saved first, because later calls may change errno.
    int code = errno;
    if (code == EEXIST)
      return std::unexpected(fmt::format("file already exists, choose another output_path: {}", path));
    return std::unexpected(fmt::format("cannot create file {}: {}", path, os_error_text(code)));
  }
  std::string content(text);
  content.push_back('\n');
  std::string_view rest = content;
  // write may take only part of the data: after 10 of 25 bytes the loop continues with the other
  // 15.
  while (!rest.empty()) {
    ssize_t written = ::write(fd.get(), rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("cannot write file {}: {}", path, os_error_text(errno)));
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // Some file systems report a failed write only on close.
  if (fd.close() != 0) return std::unexpected(fmt::format("cannot write file {}: {}", path, os_error_text(errno)));
  return {};
}

}  // namespace brevo::mcp
