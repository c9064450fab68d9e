#pragma once

#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/log/log.h"

namespace brevo::log {

// The application log file: appended across runs; when a write would pass the limit the file
// becomes <app>_<local time>.log (<app>_<local time>_NN.log for a later rotation within the same
// second) and a fresh one starts, keeping at most `keep_rotated` old ones. The folder is private
// to the user (0700), the files too (0600).
class RotatingFileSink {
 public:
  static std::expected<std::unique_ptr<RotatingFileSink>, std::string> open(FileSinkConfig config);

  void write(std::string_view line);
  void flush();

 private:
  explicit RotatingFileSink(FileSinkConfig config) : config_(std::move(config)) {}
  std::expected<void, std::string> open_current();
  void rotate();
  void prune(std::size_t keep);
  std::filesystem::path current_path() const;

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  FileSinkConfig config_;
  std::mutex mutex_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::uint64_t size_ = 0;
};

}  // namespace brevo::log
