/*
 * Keeps the desktop entry that starts the application at login. Enabling writes the executable's
 * path into the Exec line with two levels of escaping; the check reads the file back, undoes both
 * levels and compares the result with the same path. The escaping and unescaping functions must
 * therefore change together, or an entry written here would no longer be recognised. No state is
 * cached: each query reads the file again, so edits made by other programs are seen.
 */
#include "settings/general/xdg_autostart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/core/app_handle.h"
#include "base/core/app_paths.h"

namespace brevo::settings::general {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Carriage returns are cut too, since std::getline leaves them on lines that end in CR LF. Text of
// blanks alone gives an empty string.
std::string trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace

// The order of the two passes matters: the second must also double the backslashes the first one
// added. The path /opt/a$b becomes "/opt/a\$b" after quoting and "/opt/a\\$b" as the value; one
// backslash in the path ends up as four.
std::string desktop_exec_value(const std::string& executable) {
  // Inside the quotes ", `, $ and \ take a backslash; then the string level doubles every
  // backslash, and % is written %% so it is not a field code.
  std::string quoted = "\"";
  for (char c : executable) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '%')
      value += "%%";
    else
      value += c;
  }
  return value;
}

// Undoes the levels in reverse order: first the string escapes and %%, then the quoting. From
// "/opt/a\\$b" the first pass gives "/opt/a\$b" and the second /opt/a$b. Arguments after the
// program are dropped, and an empty value gives an empty program.
std::string desktop_exec_program(const std::string& exec_value) {
  std::string unescaped;
  for (std::size_t i = 0; i < exec_value.size(); ++i) {
    char c = exec_value[i];
    if (c == '\\' && i + 1 < exec_value.size()) {
      char next = exec_value[++i];
      switch (next) {
        case 's':
          unescaped += ' ';
          break;
        case 'n':
          unescaped += '\n';
          break;
        case 't':
          unescaped += '\t';
          break;
        case 'r':
          unescaped += '\r';
          break;
        default:
          unescaped += next;
      }
    } else if (c == '%' && i + 1 < exec_value.size() && exec_value[i + 1] == '%') {
      unescaped += '%';
      ++i;
    } else {
      unescaped += c;
    }
  }
  std::string program;
  std::size_t i = 0;
  while (i < unescaped.size() && unescaped[i] == ' ') ++i;
  // A quoted program runs to the next unescaped quote and may hold spaces; an unquoted one ends at
  // the first space.
  if (i < unescaped.size() && unescaped[i] == '"') {
    for (++i; i < unescaped.size() && unescaped[i] != '"'; ++i) {
      if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
      program += unescaped[i];
    }
  } else {
    for (; i < unescaped.size() && unescaped[i] != ' '; ++i) program += unescaped[i];
  }
  return program;
}

// When the executable's path can't be found, an empty path is stored, and enable() then refuses to
// write an entry.
XdgAutostart XdgAutostart::for_app(const AppHandle& app) {
  auto executable = executable_path();
  return XdgAutostart(app.paths().config_home / "autostart" / "com.brevoscribe.desktop",
                      executable ? *executable : fs::path());
}

std::expected<void, std::string> XdgAutostart::enable() const {
  if (executable_.empty() || !executable_.is_absolute()) {
    return std::unexpected(std::string("the running executable's path is unknown"));
  }
  std::error_code ec;
  fs::path folder = entry_file_.parent_path();
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  std::string text =
      "[Desktop Entry]\nType=Application\nName=Brevoscribe\nExec=" + desktop_exec_value(executable_.string()) +
      "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  // The temporary file sits in the entry's own folder so that the rename stays within one file
  // system. The process id keeps two running instances from writing to the same file.
  fs::path temporary = folder / (".com.brevoscribe.desktop." + std::to_string(::getpid()) + ".tmp");
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_text(errno));
  // write() may take only part of the data, so the loop goes on with the rest and retries when a
  // signal interrupts it.
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      // The text is taken before close() and unlink(), which may overwrite errno.
      std::string cause = errno_text(errno);
      ::close(fd);
      ::unlink(temporary.c_str());
      return std::unexpected(cause);
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // Flushed before the rename, so that a crash is not likely to leave the entry's name on
  // unwritten data.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string cause = errno_text(errno);
    ::unlink(temporary.c_str());
    return std::unexpected(cause);
  }
  if (::rename(temporary.c_str(), entry_file_.c_str()) != 0) {
    std::string cause = errno_text(errno);
    ::unlink(temporary.c_str());
    return std::unexpected(cause);
  }
  return {};
}

std::expected<void, std::string> XdgAutostart::disable() const {
  if (::unlink(entry_file_.c_str()) != 0) {
    if (errno == ENOENT) return std::unexpected(std::string("no autostart entry to remove"));
    return std::unexpected(errno_text(errno));
  }
  return {};
}

std::expected<bool, std::string> XdgAutostart::is_enabled() const {
  std::error_code ec;
  // Looks at the link itself, not its target: a missing entry is a plain false, while a link that
  // leads nowhere goes on to open() and is reported as an error.
  auto status = fs::symlink_status(entry_file_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec.message());
  if (status.type() == fs::file_type::not_found) return false;
  int fd = ::open(entry_file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::string cause = errno_text(errno);
      ::close(fd);
      return std::unexpected(cause);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);

  bool in_main_group = false;
  std::string exec;
  bool switched_off = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string row = trim(line);
    if (row.empty() || row[0] == '#') continue;
    if (row[0] == '[') {
      // Other groups may carry an Exec key of their own, so only rows of the main group count.
      in_main_group = row == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto equals = row.find('=');
    if (equals == std::string::npos) continue;
    std::string key = trim(row.substr(0, equals));
    std::string value = trim(row.substr(equals + 1));
    if (key == "Exec")
      exec = value;
    else if (key == "Hidden" && value == "true")
      switched_off = true;
    else if (key == "X-GNOME-Autostart-enabled" && value == "false")
      switched_off = true;
  }
  if (switched_off || exec.empty()) return false;
  // An entry that starts another program, such as a copy in a different folder, counts as not
  // enabled.
  return desktop_exec_program(exec) == executable_.string();
}

}  // namespace brevo::settings::general
