#include "app/diagnostics/log_export.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

#include "app/log_channels.h"
#include "base/log/log.h"

namespace brevo::diagnostics {

namespace fs = std::filesystem;

namespace {

struct LogFile {
  fs::file_time_type modified;
  fs::path path;
};

std::expected<std::vector<LogFile>, SystemError> list_log_files(const fs::path& log_dir) {
  std::error_code ec;
  fs::directory_iterator it(log_dir, ec);
  if (ec) return std::unexpected(SystemError::file(ec));
  std::vector<LogFile> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".log") continue;
    std::error_code meta;
    auto modified = fs::last_write_time(path, meta);
    if (meta || !fs::is_regular_file(path, meta)) continue;
    files.push_back({modified, path});
  }
  std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
    return a.modified != b.modified ? a.modified < b.modified : a.path < b.path;
  });
  return files;
}

}  // namespace

std::expected<std::size_t, SystemError> write_log_export(const fs::path& log_dir, const fs::path& target) {
  auto files = list_log_files(log_dir);
  if (!files) return std::unexpected(files.error());

  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(SystemError::file("cannot create " + target.string()));
  std::array<char, 8192> buffer{};
  out.rdbuf()->pubsetbuf(buffer.data(), buffer.size());

  std::array<char, 8192> chunk{};
  std::size_t written = 0;
  for (const LogFile& file : *files) {
    // A target inside the log folder must never be read back: it would copy itself for ever.
    std::error_code same_ec;
    if (fs::equivalent(file.path, target, same_ec)) continue;
    out << "===== " << file.path.filename().string() << " =====\n";
    std::ifstream in(file.path, std::ios::binary);
    if (!in) return std::unexpected(SystemError::file("cannot open " + file.path.string()));
    while (in) {
      in.read(chunk.data(), chunk.size());
      out.write(chunk.data(), in.gcount());
    }
    if (in.bad()) return std::unexpected(SystemError::file("cannot read " + file.path.string()));
    out << '\n';
    if (!out) return std::unexpected(SystemError::file("cannot write " + target.string()));
    ++written;
  }
  out.flush();
  if (!out) return std::unexpected(SystemError::file("cannot flush " + target.string()));
  return written;
}

std::expected<void, SystemError> export_logs(AppHandle& app, const std::string& path) {
  fs::path log_dir = app.paths().log_dir;
  if (log_dir.empty()) return std::unexpected(SystemError::internal("log folder unknown"));
  auto pending = app.runtime().run_blocking([log_dir, path] { return write_log_export(log_dir, path); });
  std::expected<std::size_t, SystemError> written = std::unexpected(SystemError::internal("export task failed"));
  try {
    written = pending.get();
  } catch (const std::exception& e) {
    return std::unexpected(SystemError::internal(e.what()));
  }
  if (!written) return std::unexpected(written.error());
  log::info(app_log::kDiagnostics, "[app][command] logs_exported file_count={}", *written);
  return {};
}

}  // namespace brevo::diagnostics
