#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/core/app_paths.h"
#include "base/http/http_client.h"
#include "updater/manifest.h"
#include "updater/updater_error.h"

namespace brevo::updater {

// What the updater works with. The endpoint and the public key are the application's
// configuration (build settings BREVO_UPDATE_ENDPOINT and BREVO_UPDATE_PUBKEY); the
// environment variables BREVOSCRIBE_UPDATE_ENDPOINT and BREVOSCRIBE_UPDATE_PUBKEY replace them,
// so that a test can point a real program at its own server and key.
//
// An update replaces the whole program folder, so only a folder that is an installed release is
// replaced: one holding this file, which every release archive carries. A program run from
// anywhere else (a build tree, a shared folder such as /usr/bin) is never swapped away.
inline constexpr std::string_view kReleaseMarker = ".brevoscribe-release";

struct UpdaterConfig {
  std::string endpoint;
  std::string public_key;  // the Base64 of the minisign public-key file (or the file itself)
  std::string current_version;
  std::filesystem::path program_dir;
  std::string executable_name;  // must be in every release archive
  http::DownloadClientConfig http;

  static UpdaterConfig shipped(const AppPaths& paths);
};

// One report of a package download: its start (with the size when the release names it), each
// received piece, and its end.
struct InstallProgress {
  enum class Kind { Started, Chunk, Finished };
  Kind kind = Kind::Started;
  std::optional<std::uint64_t> content_length;
  std::uint64_t chunk_length = 0;
};
using ProgressSink = std::function<void(const InstallProgress&)>;

// The "version:" field of a signature's trusted comment ("timestamp:… file:… version:0.4.5"),
// fields separated by tabs or spaces; every release is signed with it.
std::optional<std::string> version_in_trusted_comment(std::string_view comment);

class Updater {
 public:
  explicit Updater(UpdaterConfig config);
  const UpdaterConfig& config() const { return config_; }

  // The release the endpoint offers when it is newer than the running version; nothing when it
  // is not.
  std::expected<std::optional<Release>, UpdaterError> check() const;

  // Downloads the package, checks its signature and swaps it in as the program folder. A
  // release that is not newer, a download cut short or a bad signature changes nothing.
  std::expected<void, UpdaterError> download_and_install(const Release& release, const ProgressSink& progress) const;

 private:
  UpdaterConfig config_;
};

}  // namespace brevo::updater
