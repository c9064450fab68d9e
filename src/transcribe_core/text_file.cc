/*
 * Reads a file in 64 KiB chunks and checks the encoding once at the end, so a character split
 * between two chunks does no harm.
 */
#include "transcribe_core/text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/text/utf8.h"

namespace brevo::transcribe {

namespace {

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

}  // namespace

std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::unexpected(os_error(errno));
  std::string bytes;
  char chunk[65536];
  while (true) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.append(chunk, n);
    // A short read means end or error, and only ferror tells which. A file of exactly 65536 bytes
    // needs a second read, which returns 0.
    if (n < sizeof chunk) {
      if (std::ferror(file.get())) return std::unexpected(os_error(errno));
      break;
    }
  }
  if (!text::is_valid_utf8(bytes)) return std::unexpected("stream did not contain valid UTF-8");
  return bytes;
}

}  // namespace brevo::transcribe
