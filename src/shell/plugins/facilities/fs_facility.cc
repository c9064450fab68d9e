/*
 * Lets the page test whether a path exists and write a file, in both cases only where the file
 * scope contains the path. A write first decodes its data, then checks the scope, then opens the
 * file, so bad data or a forbidden path never creates or truncates anything. System errors come
 * back as the command's failure text.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/plugins/facilities/facilities.h"
#include "shell/plugins/plugin_args.h"

namespace brevo::shell {

namespace {

// Takes the standard and the URL-safe alphabet, even mixed, with or without padding. Any other
// character, whitespace included, fails the whole text; empty text decodes to an empty string.
std::optional<std::string> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    // Each character adds six bits, and a byte leaves once eight are held. "TWE=" loses its
    // padding, then 19, 22 and 4 make 18 bits: bytes 77 and 97 ("Ma") come out and two bits stay
    // unused. Bits already sent remain above and are masked off.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  if (bits >= 6) return std::nullopt;  // a lone trailing character
  return out;
}

std::string forbidden(const std::string& path) { return fmt::format("forbidden path: {}", path); }

// With `create_new` an existing file is an error; otherwise its content is cut to nothing unless
// `append` is set. A failure partway leaves the bytes already written in place.
std::expected<void, std::string> write_all(const std::string& path, const std::string& bytes, bool create_new,
                                           bool append) {
  // The last component is never followed: the scope was checked on the resolved path.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (create_new ? O_EXCL : 0) | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0666);  // where the user chose: the user's umask decides
  if (fd < 0)
    return std::unexpected(fmt::format("failed to open file at path: {} with error: {}", path, std::strerror(errno)));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      std::string error = std::strerror(errno);
      ::close(fd);
      return std::unexpected(fmt::format("failed to write file at path: {} with error: {}", path, error));
    }
    // write may take only part of the data, so the next round continues after it.
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a delayed write error only at close, so its result counts too.
  if (::close(fd) != 0)
    return std::unexpected(fmt::format("failed to write file at path: {} with error: {}", path, std::strerror(errno)));
  return {};
}

}  // namespace

void register_fs_facility(PluginRegistry& registry, const PluginServices& services) {
  auto scope = services.file_scope;
  registry.add("fs", "exists", [scope](const CommandCall& call) {
    BREVO_PLUGIN_READ(path, CommandArgs(call).path("path"));
    if (!scope->contains(path)) return plugin_failure(forbidden(path));
    // With an error_code, a lookup that fails answers false instead of throwing.
    std::error_code ec;
    return plugin_ok(std::filesystem::exists(path, ec));
  });
  registry.add("fs", "write_file", [scope](const CommandCall& call) {
    BREVO_PLUGIN_READ(path, CommandArgs(call).path("path"));
    BREVO_PLUGIN_READ(data, CommandArgs(call).arg<std::string>("data"));
    BREVO_PLUGIN_READ(encoding, optional_arg<std::string>(call, "encoding"));
    BREVO_PLUGIN_READ(create_new, optional_arg<bool>(call, "createNew"));
    BREVO_PLUGIN_READ(append, optional_arg<bool>(call, "append"));
    std::string bytes;
    std::string how = encoding.value_or("utf8");
    if (how == "utf8") {
      bytes = std::move(data);
    } else if (how == "base64") {
      auto decoded = base64_decode(data);
      if (!decoded) return plugin_failure(invalid_arg(call, "data", "invalid base64"));
      bytes = std::move(*decoded);
    } else {
      return plugin_failure(invalid_arg(call, "encoding", "expected utf8 or base64"));
    }
    if (!scope->contains(path)) return plugin_failure(forbidden(path));
    auto written = write_all(path, bytes, create_new.value_or(false), append.value_or(false));
    if (!written) return plugin_failure(written.error());
    return plugin_ok();
  });
}

}  // namespace brevo::shell
