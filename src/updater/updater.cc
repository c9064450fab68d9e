/*
 * Asks the configured endpoint for a release description and, for a release newer than the running
 * version, downloads the package, verifies it and swaps it in as the program folder. check() only
 * reads: the description is held in memory, parsed, and returned when its version ranks higher.
 * download_and_install() takes such a release and compares the versions again itself, so it does
 * not depend on an earlier check(). Its order matters: the archive is verified before it is
 * unpacked, and the program folder changes only in the last step, the swap. Both methods are const
 * and share nothing but the configuration.
 */
#include "updater/updater.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "updater/log_channels.h"
#include "updater/minisign.h"
#include "updater/program_swap.h"
#include "updater/version.h"

namespace brevo::updater {

namespace fs = std::filesystem;
using Kind = UpdaterError::Kind;

namespace {

// The endpoint and the key decide which programs this one installs over itself; a replacement
// of either is a test hook, and a log that shows it applied makes a misused one visible.
std::string trust_anchor_or(const char* name, std::string fallback) {
  // getenv gives null for an unset variable, which has to be tested before the first character is
  // read. A variable set to an empty string counts as unset, so the fallback stays in use.
  const char* value = std::getenv(name);
  if (!value || !*value) return fallback;
  log::warn(logs::kUpdater, "[updater][config] test_override_applied variable={} value={}", name, value);
  return value;
}

// False when either text does not parse, so an unreadable current version means that nothing is
// offered or installed. Equal precedence is false too: with 1.2.0 running, 1.2.0+b5 is not newer,
// as parsing drops the build metadata.
bool is_newer(const std::string& offered, const std::string& current) {
  auto a = Version::parse(offered);
  auto b = Version::parse(current);
  return a && b && compare(*a, *b) > 0;
}

// A release description names a version, a date, notes and one package: a few KiB, notes
// included. 1 MiB leaves room for release notes hundreds of times longer than any written.
constexpr http::BodyCap kDescriptionCap{1u << 20};

// The package is written to disk, not held: its bound is the size the description names, or,
// when it names none, 1 GiB (a release of the whole program folder with ONNX Runtime is a
// few hundred MiB at most).
http::BodyCap package_cap(const Release& release) { return {release.size.value_or(std::uint64_t{1} << 30)}; }

}  // namespace

// Takes the first "version:" that begins a field: "file:a version:0.4.5" gives "0.4.5", while the
// match inside "subversion:9" is passed over. No such field gives nullopt; a field with nothing
// after the colon gives an empty string.
std::optional<std::string> version_in_trusted_comment(std::string_view comment) {
  constexpr std::string_view kKey = "version:";
  std::size_t at = 0;
  while ((at = comment.find(kKey, at)) != std::string_view::npos) {
    // Only at the start of the comment or of a tab- or space-separated field.
    if (at == 0 || comment[at - 1] == '\t' || comment[at - 1] == ' ') {
      auto value = comment.substr(at + kKey.size());
      return std::string(value.substr(0, value.find_first_of("\t ")));
    }
    // Steps past the rejected match; a search from the same position would find it again and never
    // end.
    at += kKey.size();
  }
  return std::nullopt;
}

UpdaterConfig UpdaterConfig::shipped(const AppPaths& paths) {
  UpdaterConfig config;
  config.endpoint = trust_anchor_or("BREVOSCRIBE_UPDATE_ENDPOINT", BREVO_UPDATE_ENDPOINT_DEFAULT);
  config.public_key = trust_anchor_or("BREVOSCRIBE_UPDATE_PUBKEY", BREVO_UPDATE_PUBKEY_DEFAULT);
  config.current_version = std::string(kAppVersion);
  config.program_dir = paths.exe_dir;
  // When the path of the running executable cannot be found, a fixed name stands in, because
  // download_and_install() requires a file of this name at the top of the unpacked archive.
  auto exe = executable_path();
  config.executable_name = exe ? exe->filename().string() : std::string("brevoscribe");
  config.http.user_agent = "Brevoscribe updater";
  return config;
}

Updater::Updater(UpdaterConfig config) : config_(std::move(config)) {}

// The empty optional is a success: the endpoint answered with a valid description, but its version
// is not newer.
std::expected<std::optional<Release>, UpdaterError> Updater::check() const {
  http::DownloadClient client(config_.http);
  std::string body;
  long status = 0;
  auto outcome = client.get(config_.endpoint, std::nullopt,
                            http::HttpReceiver{[&](long s) {
                                                 status = s;
                                                 return s == 200;
                                               },
                                               [&](std::span<const char> piece) {
                                                 body.append(piece.data(), piece.size());
                                                 return true;
                                               }},
                            kDescriptionCap);
  // Tested first because a refused status also stops the receiver: a 404 is then reported with its
  // number and not as "stopped". Status 0 means that the status callback never ran, and the
  // transport error, if there is one, tells why.
  if (status != 200) {
    return std::unexpected(UpdaterError(
        Kind::CheckFailed,
        fmt::format("endpoint={} status={} error={}", config_.endpoint, status, outcome.transport_error.value_or(""))));
  }
  if (outcome.body_over_cap) {
    return std::unexpected(
        UpdaterError(Kind::CheckFailed, fmt::format("description larger than {} bytes", kDescriptionCap.bytes)));
  }
  if (outcome.transport_error || outcome.stopped_by_receiver) {
    return std::unexpected(UpdaterError(Kind::CheckFailed, outcome.transport_error.value_or("stopped")));
  }
  auto release = parse_release(body, package_key());
  if (!release) return std::unexpected(UpdaterError(Kind::InvalidManifest, release.error()));
  // is_newer() answers false for a version it cannot parse, so without this test a malformed
  // version would be reported as "no update" and not as an invalid description.
  if (!Version::parse(release->version)) {
    return std::unexpected(UpdaterError(Kind::InvalidManifest, "version " + release->version));
  }
  if (!is_newer(release->version, config_.current_version)) {
    log::info(logs::kUpdater, "[updater][check] no_update offered={} current={}", release->version,
              config_.current_version);
    return std::optional<Release>();
  }
  log::info(logs::kUpdater, "[updater][check] available version={} current={}", release->version,
            config_.current_version);
  return std::optional<Release>(std::move(*release));
}

// Version, marker, key and signature text are settled before anything is removed or downloaded, so
// those refusals cost no transfer. `progress` may be an empty function; each call to it is
// guarded.
std::expected<void, UpdaterError> Updater::download_and_install(const Release& release,
                                                                const ProgressSink& progress) const {
  // Rollback protection: whatever the caller holds, nothing older or equal goes in.
  if (!is_newer(release.version, config_.current_version)) {
    return std::unexpected(
        UpdaterError(Kind::NotNewer, fmt::format("offered={} current={}", release.version, config_.current_version)));
  }
  // With an error_code a missing or unreadable path gives false and does not throw, so a folder
  // that cannot be examined is refused like one without the marker.
  std::error_code marker_error;
  if (!fs::is_regular_file(config_.program_dir / kReleaseMarker, marker_error)) {
    return std::unexpected(UpdaterError(Kind::NotInstalledRelease,
                                        fmt::format("{} is not an installed release (no {}); it is not replaced",
                                                    config_.program_dir.string(), kReleaseMarker)));
  }
  auto key = PublicKey::parse(config_.public_key);
  // "configured" in the detail tells a malformed key of this program from a malformed signature in
  // the release, as both have the same kind.
  if (!key) return std::unexpected(UpdaterError(Kind::SignatureInvalid, "configured " + key.error()));
  auto signature = Signature::parse(release.signature);
  if (!signature) return std::unexpected(UpdaterError(Kind::SignatureInvalid, signature.error()));

  fs::path staged = staging_dir_of(config_.program_dir, release.version);
  // The suffix is added to the text of the path, so the archive lies beside the staged folder and
  // not inside it.
  fs::path archive = staged.string() + ".download";
  // Leftovers of an interrupted attempt at the same version go first, since extract_archive()
  // needs a destination that does not exist. Removing a path that is not there is no error.
  std::error_code ec;
  fs::remove_all(staged, ec);
  fs::remove(archive, ec);
  // Whatever happens below, the download and the unpacked folder do not outlive this call.
  struct Cleanup {
    fs::path archive, staged;
    ~Cleanup() {
      // The error_code overloads matter here: a filesystem error thrown out of a destructor would
      // end the program.
      std::error_code ignored;
      fs::remove(archive, ignored);
      fs::remove_all(staged, ignored);
    }
  } cleanup{archive, staged};

  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(UpdaterError(Kind::InstallFailed, "cannot write " + archive.string()));
    // Sent before the request is made, so a download that fails shows up as a Started without a
    // Finished.
    if (progress) progress({InstallProgress::Kind::Started, release.size, 0});
    http::DownloadClient client(config_.http);
    long status = 0;
    std::uint64_t received = 0;
    auto outcome = client.get(release.url, std::nullopt,
                              http::HttpReceiver{[&](long s) {
                                                   status = s;
                                                   return s == 200;
                                                 },
                                                 [&](std::span<const char> piece) {
                                                   out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                                                   received += piece.size();
                                                   if (progress)
                                                     progress({InstallProgress::Kind::Chunk, {}, piece.size()});
                                                   // A failed write returns false, which stops the
                                                   // transfer early, for example when the disk is full.
                                                   return static_cast<bool>(out);
                                                 }},
                              package_cap(release));
    // Closing writes out the last buffered bytes and marks the stream as failed if that does not
    // work, so the test of `out` below also catches an error at the very end of the file.
    out.close();
    if (outcome.body_over_cap) {
      return std::unexpected(UpdaterError(Kind::DownloadFailed, fmt::format("url={} package larger than {} bytes",
                                                                            release.url, package_cap(release).bytes)));
    }
    // A write failure reaches this point as stopped_by_receiver as well; the state of `out`
    // decides whether the detail says "write failed" or "stopped". A transport error, when
    // present, takes precedence over both.
    if (status != 200 || outcome.transport_error || outcome.stopped_by_receiver || !out) {
      return std::unexpected(UpdaterError(
          Kind::DownloadFailed, fmt::format("url={} status={} error={}", release.url, status,
                                            outcome.transport_error.value_or(out ? "stopped" : "write failed"))));
    }
    // A longer body has already been turned away by the cap, so this finds one that ended early
    // without a transport error: 4096 bytes received of a named 5000 fail. A release that names no
    // size skips the test and depends on the signature check.
    if (release.size && received != *release.size) {
      return std::unexpected(
          UpdaterError(Kind::DownloadFailed, fmt::format("received {} of {} bytes", received, *release.size)));
    }
    // Finished says only that the whole package is on disk; verification, unpacking and the swap
    // can still fail after it.
    if (progress) progress({InstallProgress::Kind::Finished, {}, 0});
  }

  if (auto verified = verify_file(*key, *signature, archive); !verified) {
    return std::unexpected(UpdaterError(Kind::SignatureInvalid, verified.error()));
  }
  // The description is not signed; the trusted comment is. Naming the version there keeps an
  // older signed package from being passed off as a newer release.
  if (auto signed_version = version_in_trusted_comment(signature->trusted_comment); signed_version != release.version) {
    // A missing field is refused too, as an empty optional never equals a string. The texts must
    // match exactly: a signed "v0.4.5" does not fit an offered "0.4.5", although both parse to the
    // same version.
    return std::unexpected(
        UpdaterError(Kind::SignatureInvalid,
                     fmt::format("signed version={} offered={}", signed_version.value_or("none"), release.version)));
  }
  log::info(logs::kUpdater, "[updater][install] verified version={}", release.version);
  if (auto unpacked = extract_archive(archive, staged); !unpacked) {
    return std::unexpected(UpdaterError(Kind::InstallFailed, unpacked.error()));
  }
  // Looked for before the swap: without the executable the new folder could not start, and without
  // the marker it would refuse its own next update as NotInstalledRelease.
  for (const std::string& name : {config_.executable_name, std::string(kReleaseMarker)}) {
    if (!fs::is_regular_file(staged / name, ec)) {
      return std::unexpected(UpdaterError(Kind::InstallFailed, "the archive has no " + name));
    }
  }
  if (auto swapped = swap_in(staged, config_.program_dir); !swapped) {
    return std::unexpected(UpdaterError(Kind::InstallFailed, swapped.error()));
  }
  log::info(logs::kUpdater, "[updater][install] installed version={}", release.version);
  return {};
}

}  // namespace brevo::updater
