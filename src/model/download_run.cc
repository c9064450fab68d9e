/*
 * Brings a model's files under the model root one after another and reports them as one stream of
 * model-wide progress. download_model wraps download_model_run, which resolves the repositories
 * under the operation lock and drives a Run: begin, then repositories, then fail if that returned
 * an error. Each file is checked first; one that does not pass is filled into a partial file by
 * copy or download and handed to the install step. The first error ends the run.
 */
#include "model/download_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "base/io/private_folders.h"
#include "base/io/unique_fd.h"
#include "model/file_download.h"
#include "model/log_channels.h"
#include "model/verification.h"

namespace brevo::model {

namespace fs = std::filesystem;

namespace {

// Follows links and accepts anything but a folder; a failed stat counts as absent, so the file is
// then downloaded.
bool is_present_file(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Keeps three records: model_ counts finished repositories, base_ is its snapshot when the current
// repository starts, and record_ counts inside that repository.
class Run {
 public:
  Run(ModelService& service, AppHandle& app, bool repair) : service_(service), app_(app), repair_(repair) {}

  std::expected<void, ModelError> repositories(const fs::path& root, const std::vector<const ModelRepository*>& list) {
    for (const ModelRepository* repository : list) {
      if (auto done = one_repository(root, *repository); !done) return done;
    }
    // Set by hand because running_percent stops at 99; an empty list gets here at once.
    model_.phase = DownloadPhase::Completed;
    model_.progress = 100;
    publish(model_);
    return {};
  }

  // Must come before repositories: sink takes the model id and totals from this record. Publishing
  // it also replaces an earlier run's report, which fail would otherwise pick up.
  void begin(ModelDownloadProgress model) {
    model_ = std::move(model);
    publish(model_);
  }

  void fail() {
    // Starts from the last published report, so the failed one keeps the file and byte count
    // reached.
    ModelDownloadProgress last = service_.progress().current().value_or(model_);
    last.phase = DownloadPhase::Failed;
    publish(last);
  }

 private:
  std::expected<void, ModelError> one_repository(const fs::path& root, const ModelRepository& repository) {
    base_ = model_;
    std::optional<fs::path> preinstalled;
    if (service_.preinstalled_models()) preinstalled = *service_.preinstalled_models() / repository.dir;
    fs::path target = root / repository.dir;
    if (auto made = io::make_folders(target); !made) {
      return std::unexpected(map_model_io_error(made.error()));
    }

    record_ = ModelDownloadProgress{};
    record_.phase = DownloadPhase::Starting;
    record_.total_bytes = repository.total_bytes();
    record_.total_files = repository.files.size();
    sink(record_);
    for (const auto& file : repository.files) {
      if (auto done = one_file(target, preinstalled, file); !done) return done;
    }
    record_.phase = DownloadPhase::Completed;
    record_.progress = 100;
    sink(record_);
    // Added for the next snapshot: after a repository of 3 files and 300 bytes, the next one
    // starts from 3 and 300.
    model_.completed_files += repository.files.size();
    model_.downloaded_bytes += repository.total_bytes();
    return {};
  }

  std::expected<void, ModelError> one_file(const fs::path& target, const std::optional<fs::path>& preinstalled,
                                           const ModelFile& file) {
    record_.file_path = file.name;
    record_.phase = DownloadPhase::Verifying;
    sink(record_);
    // The file lock is taken for this check and again for the install, but not for the long
    // transfer between them.
    auto verified = service_.manager().with_file_lock([&] {
      VerificationCache cache = read_verification_cache(target);
      return check_model_file(target, file, cache, repair_);
    });
    if (!verified) return std::unexpected(verified.error());
    fs::path destination = target / file.name;
    fs::path partial = target / (file.name + ".download");
    if (*verified) {
      cleanup_partial_download(partial);
    } else {
      // The partial file lies beside the destination, so this folder must exist before either
      // source writes.
      if (auto made = io::make_folders(destination.parent_path()); !made) {
        return std::unexpected(map_model_io_error(made.error()));
      }
      std::expected<void, ModelError> filled;
      if (preinstalled && is_present_file(*preinstalled / file.name)) {
        filled = copy_preinstalled_file(*preinstalled / file.name, partial, file);
      } else {
        ProgressSink file_sink = [this](const ModelDownloadProgress& report) { sink(report); };
        filled = download_model_file(service_.manager().client(), file, partial, record_, file_sink);
      }
      if (!filled) return filled;
      auto installed = service_.manager().with_file_lock(
          [&] { return verify_and_install_file(target, partial, destination, file); });
      if (!installed) return installed;
    }
    // The size enters record_ only now, since download reports add their own offset: with 100
    // bytes done and a 50-byte file they run up to 150, then record_ becomes 150.
    record_.completed_files += 1;
    record_.downloaded_bytes += file.size;
    sink(record_);
    return {};
  }

  // A report of the current repository, published as the model's.
  void sink(const ModelDownloadProgress& report) {
    ModelDownloadProgress published;
    published.model_id = base_.model_id;
    // A finished repository is not yet a finished model, so Completed goes out as Verifying.
    published.phase = report.phase == DownloadPhase::Completed ? DownloadPhase::Verifying : report.phase;
    published.file_path = report.file_path;
    published.downloaded_bytes = base_.downloaded_bytes + report.downloaded_bytes;
    published.total_bytes = base_.total_bytes;
    published.completed_files = base_.completed_files + report.completed_files;
    published.total_files = base_.total_files;
    // Recomputed for the model: base_ 600 plus 150 of a total of 1000 gives 75, whatever percent
    // the repository report held.
    published.progress = running_percent(published.downloaded_bytes, published.total_bytes);
    publish(published);
  }

  void publish(const ModelDownloadProgress& report) { publish_download_progress(service_.progress(), app_, report); }

  ModelService& service_;
  AppHandle& app_;
  bool repair_;
  ModelDownloadProgress model_;
  ModelDownloadProgress base_;
  ModelDownloadProgress record_;
};

}  // namespace

std::expected<void, ModelError> download_model_run(ModelService& service, AppHandle& app, const std::string& model_id,
                                                   bool repair) {
  std::lock_guard operation(service.operation_lock());
  auto model = find_asr_model(model_id);
  if (!model) return std::unexpected(model.error());
  if (model_id == kContextualModelId) return std::unexpected(ModelError(ModelError::Kind::ModelUnavailable));
  fs::path root = service.settings().read_model_settings().model_root;
  // All names are resolved before begin, so an unknown one ends the call before a folder is made
  // or a report published.
  std::vector<const ModelRepository*> repositories;
  for (const auto& name : required_repositories(**model)) {
    auto repository = find_model_repository(name);
    if (!repository) return std::unexpected(repository.error());
    repositories.push_back(*repository);
  }
  ModelDownloadProgress first;
  first.model_id = model_id;
  for (const ModelRepository* repository : repositories) {
    first.total_files += repository->files.size();
    first.total_bytes += repository->total_bytes();
  }
  Run run(service, app, repair);
  run.begin(first);
  auto done = run.repositories(root, repositories);
  if (!done) run.fail();
  return done;
}

std::expected<void, ModelError> download_model(ModelService& service, AppHandle& app, const std::string& model_id,
                                               bool repair, const AnalyticsTracker& track) {
  log::info(logs::kCommands, "[model][command] download_model id={}", model_id);
  if (track) track("model_download_start", nlohmann::json::object());
  auto done = download_model_run(service, app, model_id, repair);
  // The run has released the operation lock by now, so a listener that needs it is not held up by
  // this call.
  emit_model_state_changed(app);
  if (track) {
    if (done) {
      track("model_download_done", nlohmann::json::object());
    } else {
      track("model_download_fail", nlohmann::json{{"error_code", std::string(done.error().code())}});
    }
  }
  return done;
}

std::expected<void, ModelError> copy_preinstalled_file(const fs::path& source, const fs::path& target,
                                                       const ModelFile& file) {
  {
    io::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return std::unexpected(map_model_io_error(io::last_error()));
    io::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, io::new_file_mode(target)));
    if (!out) return std::unexpected(map_model_io_error(io::last_error()));
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(in.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(map_model_io_error(io::last_error()));
      if (n == 0) break;
      // write may take less than asked: if it takes 5000 of 8192 bytes, the next turn offers the
      // other 3192.
      for (ssize_t written = 0; written < n;) {
        ssize_t w = ::write(out.get(), buffer + written, static_cast<std::size_t>(n - written));
        if (w < 0 && errno == EINTR) continue;
        // A zero result sets no errno, so it gets its own I/O error instead of looping forever.
        if (w <= 0)
          return std::unexpected(
              map_model_io_error(w < 0 ? io::last_error() : std::make_error_code(std::errc::io_error)));
        written += w;
      }
    }
    if (::fsync(out.get()) != 0 || out.close() != 0) return std::unexpected(map_model_io_error(io::last_error()));
  }
  auto fingerprint = file_fingerprint(target);
  if (!fingerprint) return std::unexpected(fingerprint.error());
  // Comparing the size first spares hashing a file of the wrong length; a mismatch falls through
  // to the removal.
  if (*fingerprint && (*fingerprint)->bytes == file.size) {
    // Without a pinned digest the install step judges the copy by its content.
    if (!file.pinned()) return {};
    auto matches = verify_file_digest(target, file.sha256, **fingerprint);
    if (!matches) return std::unexpected(matches.error());
    if (*matches) return {};
  }
  // Removed so that a later download does not resume from these bytes; the mismatch is reported
  // even if the removal fails.
  std::error_code ignored;
  fs::remove(target, ignored);
  return std::unexpected(model_download_failed("bundled size/hash mismatch file=" + file.name));
}

}  // namespace brevo::model
