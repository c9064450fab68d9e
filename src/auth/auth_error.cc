/*
 * Builds the auth errors that need more than a bare kind and translates client errors into them.
 * The token and repository makers log a warning as they build the error, so it is on record even
 * if a caller drops the result. The translation logs just what it can't name: an expired login or
 * a listed server code becomes a plain kind silently, and the rest is wrapped whole as Remote.
 */
#include "auth/auth_error.h"

#include <fmt/format.h>

#include "auth/log_channels.h"

namespace brevo::auth {

namespace {

using enum AuthError::Kind;

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Indexed by the kind's numeric value, so the entries must keep the order of AuthErrorKind. A kind
// added there and not here shifts the later names or leads to a read past the end.
constexpr std::string_view kNames[] = {"LoginRequired",
                                       "VerificationCodeTooFrequent",
                                       "VerificationCodeNotFound",
                                       "VerificationCodeUsed",
                                       "VerificationCodeExpired",
                                       "VerificationCodeIncorrect",
                                       "EmailSendFailed",
                                       "InvalidParameter",
                                       "InvalidToken",
                                       "RepositoryFailed",
                                       "Remote"};

}  // namespace

std::string AuthError::debug() const {
  std::string_view name = kNames[static_cast<int>(kind())];
  if (kind() == InvalidToken || kind() == RepositoryFailed)
    return fmt::format("{} {{ detail: {} }}", name, quoted(detail()));
  // Needs remote_ to hold a value, which the constructor taking an ApiClientError sets.
  if (kind() == Remote) return fmt::format("Remote({})", remote_->debug());
  return std::string(name);
}

AuthError auth_error_invalid_token(std::string detail) {
  log::warn(logs::kError, "[auth][service] invalid_token error={}", detail);
  return AuthError(InvalidToken, std::move(detail));
}

AuthError auth_error_repository(std::string detail) {
  log::warn(logs::kError, "[auth][repository] failed error={}", detail);
  return AuthError(RepositoryFailed, std::move(detail));
}

AuthError map_api_error_to_auth(ApiClientError error) {
  if (error.kind() == ApiClientError::Kind::Unauthorized) return AuthError(LoginRequired);
  if (error.kind() == ApiClientError::Kind::Server) {
    static constexpr std::pair<std::string_view, AuthError::Kind> kMapped[] = {
        {"200003", VerificationCodeTooFrequent},
        {"200004", VerificationCodeNotFound},
        {"200009", VerificationCodeUsed},
        {"200016", VerificationCodeExpired},
        {"200017", VerificationCodeIncorrect},
        {"200030", EmailSendFailed},
        {"200131", InvalidParameter},
    };
    // The match is exact, and the server's own texts are dropped on a hit: 200003 returns
    // VerificationCodeTooFrequent, whose code is 402002.
    for (const auto& [code, kind] : kMapped) {
      if (error.server_code() == code) return AuthError(kind);
    }
  }
  // Has to come before the move below, since debug() reads the error's texts.
  log::warn(logs::kError, "[api][remote] failed error={}", error.debug());
  return AuthError(std::move(error));
}

}  // namespace brevo::auth
