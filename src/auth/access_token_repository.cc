/*
 * Stores one sign-in record as a sealed JSON file and reads it back. Saving runs from record to
 * JSON text to sealed text to file; loading goes the other way, with a shortcut for plain records.
 * Failures come back as repository errors whose prefix names the step that failed.
 */
#include "auth/access_token_repository.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "auth/private_file.h"
#include "auth/token_seal.h"

namespace brevo::auth {

namespace fs = std::filesystem;

std::string stored_token_text(const StoredAccessToken& token) {
  // The ordered type writes the keys in the order they are added; the default JSON type would sort
  // them.
  nlohmann::ordered_json json;
  json["token"] = token.token;
  json["tokenType"] = token.token_type;
  json["expiresAtEpochSeconds"] = token.expires_at_epoch_seconds;
  return json.dump(2);
}

std::expected<AccessTokenRepository, AuthError> AccessTokenRepository::create(const fs::path& dir) {
  if (auto made = make_private_folder(dir); !made)
    return std::unexpected(auth_error_repository("创建授权数据目录失败: " + made.error()));
  return AccessTokenRepository(dir / "access_token.json");
}

std::expected<std::optional<StoredAccessToken>, AuthError> AccessTokenRepository::load() const {
  // A file that cannot even be looked at counts as no sign-in.
  std::error_code ec;
  if (!fs::exists(path_, ec) || ec) return std::optional<StoredAccessToken>{};
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::unexpected(auth_error_repository("读取 accessToken 失败: " + std::string(std::strerror(errno))));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return std::unexpected(auth_error_repository("读取 accessToken 失败: " + std::string(std::strerror(errno))));
  // A plain record (as files were written before they were sealed) is taken as it is.
  auto record = read_stored_access_token(text);
  if (record) return std::optional<StoredAccessToken>(std::move(*record));
  // Text that is neither a plain record nor sealed reports the plain parser's error, since that
  // one describes the actual content.
  if (!looks_sealed(text)) return std::unexpected(auth_error_repository("解析 accessToken 失败: " + record.error()));
  auto opened = open_token_text(text);
  if (!opened) return std::unexpected(auth_error_repository("解析 accessToken 失败: " + opened.error()));
  // Opening the seal proves nothing about the content, so the same reader checks the record again.
  auto sealed_record = read_stored_access_token(*opened);
  if (!sealed_record) return std::unexpected(auth_error_repository("解析 accessToken 失败: " + sealed_record.error()));
  return std::optional<StoredAccessToken>(std::move(*sealed_record));
}

std::expected<void, AuthError> AccessTokenRepository::save(const StoredAccessToken& token) const {
  // The folder may have been deleted since create(), so it is made again before writing.
  if (auto made = make_private_folder(path_.parent_path()); !made)
    return std::unexpected(auth_error_repository("创建授权数据目录失败: " + made.error()));
  // Never written in plain text: without the Secret Service there is no sign-in to keep.
  auto sealed = seal_token_text(stored_token_text(token));
  // Returns before the file is touched, so a failed seal leaves the earlier record in place.
  if (!sealed) return std::unexpected(auth_error_repository("写入 accessToken 失败: " + sealed.error()));
  if (auto written = replace_private_file(path_, *sealed); !written)
    return std::unexpected(auth_error_repository("写入 accessToken 失败: " + written.error()));
  return {};
}

std::expected<void, AuthError> AccessTokenRepository::remove() const {
  std::error_code ec;
  // remove() gives false both for a missing file and for a failure; the error code tells them
  // apart.
  if (!fs::remove(path_, ec) && ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected(auth_error_repository("删除 accessToken 失败: " + ec.message()));
  return {};
}

}  // namespace brevo::auth
