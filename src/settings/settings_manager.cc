/*
 * Keeps the settings in memory and on disk in step. Opening prepares the folder, clears leftovers,
 * then loads the existing document or writes a first one, and a manager comes into being only if
 * that succeeded. From then on readers copy out of settings_ under a shared lock, while
 * update_settings holds the lock exclusively through change, save and replacement, so that no
 * change is lost to another. Both paths write through settings_manager_save, whose order is
 * temporary file, flush, rename, folder flush.
 */
#include "settings/settings_manager.h"
#include "settings/log_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "base/io/unique_fd.h"
#include "base/log/log.h"
#include "settings/settings_format.h"

namespace brevo::settings {

namespace fs = std::filesystem;

namespace {

// A stored default model with this id is switched to the replacement below when the store is
// opened, and the result is saved.
constexpr std::string_view kRetiredModelId = "paraformer-large-zh-cn-contextual";
constexpr std::string_view kReplacementModelId = "sensevoice-small";

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::expected<std::string, std::string> read_whole_file(const fs::path& path) {
  io::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno_text(errno));
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal can interrupt the call before it delivers data; that is no failure, so the read
      // is tried again.
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The result has to keep the shape that is_temporary_name tests, ".tmp" and six characters of this
// alphabet, or leftovers would no longer be recognised.
std::string temporary_name() {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, seeded on first use, so concurrent callers share no state.
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += alphabet[pick(generator)];
  return name;
}

// One write may take only part of the text: if 4096 of 5000 bytes go out, the remaining 904 are
// sent in the next round. On false, errno still holds the cause for the caller.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// After the rename, the folder's entry is made durable too; a failure here loses nothing
// already written, so it is not reported.
void sync_folder(const fs::path& folder) {
  io::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

// The temporary files of saving: ".tmp" and six letters or digits.
bool is_temporary_name(std::string_view name) {
  // Ten is the four characters of ".tmp" plus six: ".tmpA1b2C3" passes, ".tmp-1b2C3" does not.
  if (name.size() != 10 || !name.starts_with(".tmp")) return false;
  for (char c : name.substr(4)) {
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// A save cut short (the process killed between creating its temporary file and renaming it)
// leaves that file behind. Nothing saves before the store is open, so any such file is a leftover.
void remove_leftover_temporaries(const fs::path& folder) {
  std::error_code ec;
  // Cleaning up is best effort: an error while listing ends the loop quietly and opening goes on.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_name(it->path().filename().string())) continue;
    std::error_code kind_ec;
    // is_regular_file follows links, so the second test is needed to leave a link to a regular
    // file alone. Folders with a matching name stay too.
    if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
    std::error_code remove_ec;
    if (fs::remove(it->path(), remove_ec)) {
      log::info(logs::kSettings, "[settings] removed leftover temporary file path={}", it->path().string());
    }
  }
}

}  // namespace

// Takes no lock itself; update_settings calls it with the manager's lock held, and open calls it
// before a manager exists.
std::expected<void, SettingsError> settings_manager_save(const fs::path& settings_path, const AppSettings& settings) {
  fs::path folder = settings_path.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(SettingsError::write_failed("创建设置目录失败: " + ec.message()));

  // The text is complete before a file is created, so a failure here leaves nothing to clean up.
  auto text = write_app_settings(settings);
  if (!text) return std::unexpected(SettingsError::write_failed("序列化应用设置失败: " + text.error()));

  fs::path temporary;
  int fd_value = -1;
  // Only a name already in use leads to another try, with a new random name and at most 100 times;
  // other errors end the loop at once.
  for (int attempt = 0; attempt < 100 && fd_value < 0; ++attempt) {
    temporary = folder / temporary_name();
    // O_EXCL makes the call fail on an existing name instead of opening that file. Mode 0600
    // limits access to the owner, and the rename carries it over to the settings file.
    fd_value = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_value < 0 && errno != EEXIST) break;
  }
  if (fd_value < 0) return std::unexpected(SettingsError::write_failed("创建临时设置失败: " + errno_text(errno)));
  io::UniqueFd fd(fd_value);

  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // pointing at incomplete content.
  if (!write_all(fd.get(), *text) || ::fsync(fd.get()) != 0) {
    // The message is taken first because closing and unlinking may overwrite errno.
    std::string cause = errno_text(errno);
    fd.reset();
    ::unlink(temporary.c_str());
    return std::unexpected(SettingsError::write_failed("写入临时设置失败: " + cause));
  }
  // Within one folder the rename replaces the target in a single step, so readers of the path see
  // no half-written document.
  if (::rename(temporary.c_str(), settings_path.c_str()) != 0) {
    std::string cause = errno_text(errno);
    fd.reset();
    ::unlink(temporary.c_str());
    return std::unexpected(SettingsError::write_failed("替换应用设置失败: " + cause));
  }
  fd.close();
  sync_folder(folder);
  log::info(logs::kSettings, "[settings] saved schema={} model_root={} default_asr={}", settings.schema_version,
            settings.model.model_root.string(), settings.model.default_asr_model_id);
  return {};
}

std::expected<std::unique_ptr<SettingsManager>, SettingsError> SettingsManager::open(fs::path data_dir,
                                                                                     bool resource_models_present,
                                                                                     const SettingsDefaults& defaults) {
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  if (ec) return std::unexpected(SettingsError::write_failed("创建应用数据目录失败: " + ec.message()));
  fs::path settings_path = data_dir / "settings.json";
  remove_leftover_temporaries(data_dir);

  // Anything at the path (a file, a folder, even a dangling link) counts as existing, and a
  // failed check is a read failure: first-file values never replace what is there.
  auto status = fs::symlink_status(settings_path, ec);
  // A missing file may be reported through ec as well; that one code is let through and the file
  // type decides below.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return std::unexpected(SettingsError::read_failed("读取应用设置失败: " + ec.message()));
  }
  AppSettings settings;
  if (status.type() != fs::file_type::not_found) {
    log::info(logs::kSettings, "[settings] load path={}", settings_path.string());
    auto bytes = read_whole_file(settings_path);
    if (!bytes) return std::unexpected(SettingsError::read_failed("读取应用设置失败: " + bytes.error()));
    auto parsed = read_app_settings(*bytes, defaults);
    if (!parsed) return std::unexpected(SettingsError::read_failed("解析应用设置失败: " + parsed.error()));
    settings = std::move(*parsed);

    // Only a lower number is raised: 5 becomes 6, while 7 stays 7. No other conversion is needed
    // here, since the reader has already filled in absent optional sections.
    bool older_schema = settings.schema_version < kCurrentSchemaVersion;
    if (older_schema) settings.schema_version = kCurrentSchemaVersion;
    bool model_replaced = settings.model.default_asr_model_id == kRetiredModelId;
    if (model_replaced) settings.model.default_asr_model_id = std::string(kReplacementModelId);
    // Both adjustments share one save. If it fails, opening fails too, and the adjusted values are
    // not used from memory alone.
    if (older_schema || model_replaced) {
      if (auto saved = settings_manager_save(settings_path, settings); !saved) return std::unexpected(saved.error());
    }
    log::info(logs::kSettings,
              "[settings] loaded schema={} auto_start={} ui_locale={} model_root={} default_asr={} mcp_enabled={} "
              "update_check_on_startup={}",
              settings.schema_version, settings.general.auto_start_enabled, settings.general.ui_locale,
              settings.model.model_root.string(), settings.model.default_asr_model_id, settings.mcp.enabled,
              settings.software_update.check_on_startup_enabled);
  } else {
    settings = first_file_settings(data_dir, resource_models_present, defaults);
    log::info(logs::kSettings, "[settings] create default model_root={} default_asr={}",
              settings.model.model_root.string(), settings.model.default_asr_model_id);
    if (auto saved = settings_manager_save(settings_path, settings); !saved) return std::unexpected(saved.error());
  }
  log::info(logs::kSettings, "[settings][manager] initialized path={} schema={}", settings_path.string(),
            settings.schema_version);
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<SettingsManager>(new SettingsManager(std::move(settings_path), std::move(settings)));
}

GeneralSettings SettingsManager::read_general_settings() const {
  std::shared_lock lock(lock_);
  return settings_.general;
}

ModelSettings SettingsManager::read_model_settings() const {
  std::shared_lock lock(lock_);
  return settings_.model;
}

AiSettings SettingsManager::read_ai_settings() const {
  std::shared_lock lock(lock_);
  // Copied field by field: a field added to AiSettings must be added here as well, or readers get
  // its default.
  AiSettings ai;
  ai.default_model = settings_.ai.default_model;
  ai.byok.providers = clone_provider_configs(settings_.ai.byok.providers);
  return ai;
}

AppSettings SettingsManager::read_settings_snapshot() const {
  std::shared_lock lock(lock_);
  return settings_;
}

std::expected<AppSettings, SettingsError> SettingsManager::update_settings(
    const std::function<void(AppSettings&)>& change) {
  // Held exclusively until the return, so `change` must not call back into this manager: the mutex
  // is not recursive. Readers wait while the file is written.
  std::unique_lock lock(lock_);
  AppSettings copy = settings_;
  change(copy);
  // A failed save drops the copy, and readers go on seeing the previous settings.
  if (auto saved = settings_manager_save(settings_path_, copy); !saved) return std::unexpected(saved.error());
  settings_ = copy;
  return copy;
}

std::expected<AiSettings, SettingsError> SettingsManager::update_ai_settings(AiSettings ai) {
  // Capturing by reference and moving out is sound because update_settings runs the function once,
  // before it returns.
  auto saved = update_settings([&](AppSettings& settings) { settings.ai = std::move(ai); });
  if (!saved) return std::unexpected(saved.error());
  return std::move(saved->ai);
}

}  // namespace brevo::settings
