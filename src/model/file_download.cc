/*
 * Fetches one file over HTTP into a partial file that outlives a broken attempt, so the next one
 * asks only for the rest. download_model_file loops over fresh Attempt objects; each rehashes the
 * bytes on disk, requests what is missing, and ends in success, a fatal error or a retryable one.
 * Within an attempt, offset_ and digest_ must describe exactly the bytes in the partial file, so
 * each path that empties the file resets both.
 */
#include "model/file_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "base/io/private_folders.h"
#include "base/io/unique_fd.h"
#include "model/log_channels.h"
#include "model/sha256.h"

namespace brevo::model {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kResumeBuffer = 1 << 20;
constexpr auto kReportSpacing = std::chrono::milliseconds(200);

// A failure that ends the call, or a retryable one with its text and whether bytes were gained.
struct AttemptEnd {
  // When set, the other two fields are ignored and no retry follows.
  std::optional<ModelError> fatal;
  std::string retry_detail;
  bool progressed = false;
};

// Serves a single run and holds its arguments by reference, so they must outlive it.
class Attempt {
 public:
  Attempt(const DownloadClient& client, const ModelFile& file, const fs::path& partial,
          const ModelDownloadProgress& record, const ProgressSink& sink)
      : client_(client), file_(file), partial_(partial), record_(record), sink_(sink) {}

  // Empty on success.
  std::optional<AttemptEnd> run() {
    if (auto resumed = resume(); !resumed) return AttemptEnd{resumed.error(), {}, false};
    // Taken after resume, so old bytes are not progress. If an attempt starts at 500 and a full
    // resend breaks at 300, nothing was gained.
    attempt_start_ = offset_;

    // The callbacks leave their reason in these locals. They are examined before the outcome, so
    // that reason wins over what the client reports for a stopped transfer.
    std::optional<ModelError> fatal;
    std::optional<std::string> status_detail;
    bool retry_status = false;
    HttpReceiver receiver;
    receiver.on_head = [&](long status) {
      // Refused before the file is opened, so kept bytes stay intact: a 503 is retried from them,
      // while a 404 ends the call and deletes them.
      if (status < 200 || status > 299) {
        status_detail = "status=" + std::to_string(status);
        retry_status = status == 408 || status == 429 || (status >= 500 && status <= 599);
        return false;
      }
      if (auto opened = open_for_append(status); !opened) {
        fatal = opened.error();
        return false;
      }
      report();
      return true;
    };
    receiver.on_body = [&](std::span<const char> piece) {
      // Counted and checked before writing: with a size of 1000, 990 bytes held and a piece of 20,
      // the sum 1010 stops the transfer and the piece never reaches the disk.
      offset_ += piece.size();
      if (offset_ > file_.size) {
        fd_.reset();
        cleanup_partial_download(partial_);
        fatal = model_download_failed("file exceeds pinned size");
        return false;
      }
      if (auto written = append(piece); !written) {
        fatal = written.error();
        return false;
      }
      digest_.update(piece);
      start_writeback();
      if (Clock::now() - last_report_ >= kReportSpacing) report();
      return true;
    };

    // The receiver holds the body to the pinned size; an error reply's body is never read.
    HttpOutcome outcome = client_.get(file_.url, offset_ > 0 ? std::optional<std::uint64_t>(offset_) : std::nullopt,
                                      receiver, http::kReceiverBoundsBody);
    if (fatal) return AttemptEnd{std::move(fatal), {}, false};
    if (status_detail) {
      if (retry_status) return AttemptEnd{std::nullopt, *status_detail, false};
      fd_.reset();
      cleanup_partial_download(partial_);
      return AttemptEnd{model_download_failed(*status_detail), {}, false};
    }
    // The partial file stays, and the next attempt resumes from it.
    if (outcome.transport_error) {
      return AttemptEnd{std::nullopt, *outcome.transport_error, offset_ > attempt_start_};
    }
    // Passing 206 keeps the bytes already there; another status would truncate them.
    if (!fd_) {
      // A 2xx reply without a body: nothing was opened yet.
      if (auto opened = open_for_append(206); !opened) return AttemptEnd{opened.error(), {}, false};
    }
    if (::fsync(fd_.get()) != 0 || fd_.close() != 0) return AttemptEnd{map_model_io_error(io::last_error()), {}, false};
    // A file without a pinned digest is judged by its content when it is installed.
    if (offset_ == file_.size && (!file_.pinned() || digest_.hex_digest() == file_.sha256)) return std::nullopt;
    // A body that ends early without a transport error also lands here. Deleting the file makes a
    // later call start from zero instead of extending bad bytes.
    cleanup_partial_download(partial_);
    return AttemptEnd{model_download_failed("size/hash mismatch file=" + file_.name), {}, false};
  }

 private:
  // Rebuilds the hash by reading the partial file again, since no hash state is kept between
  // attempts.
  std::expected<void, ModelError> resume() {
    digest_.reset();
    offset_ = 0;
    io::UniqueFd fd(::open(partial_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
      if (errno == ENOENT) return {};
      return std::unexpected(map_model_io_error(io::last_error()));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::unexpected(map_model_io_error(io::last_error()));
    // No range is left to ask for at full length: with a size of 1000, 999 bytes are resumed, but
    // 1000 are discarded and fetched anew.
    if (static_cast<std::uint64_t>(info.st_size) >= file_.size) {
      fd.reset();
      cleanup_partial_download(partial_);
      return {};
    }
    std::vector<char> buffer(kResumeBuffer);
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(map_model_io_error(io::last_error()));
      if (n == 0) break;
      digest_.update(std::span<const char>(buffer.data(), static_cast<std::size_t>(n)));
      // Counts the bytes really read, not st_size, so the offset agrees with the digest.
      offset_ += static_cast<std::uint64_t>(n);
    }
    return {};
  }

  std::expected<void, ModelError> open_for_append(long status) {
    fd_.reset(::open(partial_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, io::new_file_mode(partial_)));
    if (!fd_) return std::unexpected(map_model_io_error(io::last_error()));
    if (offset_ > 0 && status != 206) {
      // The server ignored the range and sends the whole file: start over.
      if (::ftruncate(fd_.get(), 0) != 0) return std::unexpected(map_model_io_error(io::last_error()));
      digest_.reset();
      offset_ = 0;
    }
    // Set after the possible reset: a value above offset_ would make the unsigned difference in
    // start_writeback wrap around.
    flushed_ = offset_;
    return {};
  }

  std::expected<void, ModelError> append(std::span<const char> piece) {
    std::size_t written = 0;
    while (written < piece.size()) {
      ssize_t n = ::write(fd_.get(), piece.data() + written, piece.size() - written);
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno, hence the separate error.
      if (n <= 0)
        return std::unexpected(
            map_model_io_error(n < 0 ? io::last_error() : std::make_error_code(std::errc::io_error)));
      written += static_cast<std::size_t>(n);
    }
    return {};
  }

  // Starts writing what has piled up to the disk while the transfer goes on, so that the
  // final flush to stable storage has little left to do.
  void start_writeback() {
    constexpr std::uint64_t kWritebackStep = 16ull << 20;
    // Steps are 16 MiB: at 17 MiB written the range from 0 to 17 is started, and the next one
    // waits until 33. The result is ignored because the final fsync decides.
    if (offset_ - flushed_ < kWritebackStep) return;
    ::sync_file_range(fd_.get(), static_cast<off_t>(flushed_), static_cast<off_t>(offset_ - flushed_),
                      SYNC_FILE_RANGE_WRITE);
    flushed_ = offset_;
  }

  // Adds the offset to a copy of the record, so repeated reports do not pile up: 300 finished
  // bytes plus an offset of 200, out of 1000, gives 50 percent.
  void report() {
    ModelDownloadProgress report = record_;
    report.phase = DownloadPhase::Downloading;
    report.downloaded_bytes += offset_;
    report.progress = running_percent(report.downloaded_bytes, report.total_bytes);
    if (sink_) sink_(report);
    last_report_ = Clock::now();
  }

  const DownloadClient& client_;
  const ModelFile& file_;
  const fs::path& partial_;
  const ModelDownloadProgress& record_;
  const ProgressSink& sink_;
  io::UniqueFd fd_;
  Sha256 digest_;
  std::uint64_t offset_ = 0;
  std::uint64_t attempt_start_ = 0;
  std::uint64_t flushed_ = 0;
  Clock::time_point last_report_ = Clock::now();
};

}  // namespace

std::expected<void, ModelError> download_model_file(const DownloadClient& client, const ModelFile& file,
                                                    const fs::path& partial, const ModelDownloadProgress& record,
                                                    const ProgressSink& sink) {
  std::uint32_t failures = 0;
  for (;;) {
    Attempt attempt(client, file, partial, record, sink);
    auto end = attempt.run();
    if (!end) return {};
    if (end->fatal) return std::unexpected(std::move(*end->fatal));
    // An attempt that gained bytes still failed, so the count restarts at 1, not 0.
    failures = end->progressed ? 1 : failures + 1;
    if (failures >= 5) return std::unexpected(model_network_unavailable(end->retry_detail));
    log::warn(logs::kDownloader, "[model][download] retry file={} failures={} detail={}", file.name, failures,
              end->retry_detail);
    // Without progress the pauses are 2, 4, 6 and 8 units; the fifth failure returns before
    // sleeping.
    std::this_thread::sleep_for(client.config().retry_pause_unit * 2 * failures);
  }
}

void cleanup_partial_download(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    log::warn(logs::kDownloader, "[model][download] partial_cleanup_failed detail={}", io::last_error().message());
  }
}

}  // namespace brevo::model
