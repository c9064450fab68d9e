#include "base/log/rotating_file_sink.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace brevo::log {

namespace fs = std::filesystem;

std::expected<std::unique_ptr<RotatingFileSink>, std::string> RotatingFileSink::open(
    FileSinkConfig config) {
  std::unique_ptr<RotatingFileSink> sink(new RotatingFileSink(std::move(config)));
  std::error_code ec;
  fs::create_directories(sink->config_.dir, ec);
  if (ec) return std::unexpected("cannot create log folder: " + ec.message());
  if (auto opened = sink->open_current(); !opened) return std::unexpected(opened.error());
  if (sink->size_ >= sink->config_.max_bytes) sink->rotate();
  sink->prune(sink->config_.keep_rotated);
  return sink;
}

fs::path RotatingFileSink::current_path() const { return config_.dir / (config_.app_name + ".log"); }

std::expected<void, std::string> RotatingFileSink::open_current() {
  file_.reset(std::fopen(current_path().c_str(), "ab"));
  if (!file_) return std::unexpected("cannot open log file " + current_path().string());
  std::error_code ec;
  auto size = fs::file_size(current_path(), ec);
  size_ = ec ? 0 : size;
  return {};
}

void RotatingFileSink::write(std::string_view line) {
  std::lock_guard lock(mutex_);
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
  std::sort(rotated.begin(), rotated.end());
  for (std::size_t i = 0; rotated.size() - i > keep && i < rotated.size(); ++i) {
    fs::remove(rotated[i].second, ec);
  }
}

void RotatingFileSink::rotate() {
  file_.reset();
  prune(config_.keep_rotated > 0 ? config_.keep_rotated - 1 : 0);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  fs::path target = config_.dir / fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", config_.app_name,
                                              local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                              local.tm_hour, local.tm_min, local.tm_sec);
  std::error_code ec;
  if (fs::exists(target, ec)) fs::rename(target, fs::path(target.string() + ".bak"), ec);
  fs::rename(current_path(), target, ec);
  (void)open_current();
}

}  // namespace brevo::log
