#include "auth/auth_error.h"

#include <fmt/format.h>

#include "auth/log_channels.h"

namespace brevo::auth {

namespace {

using enum AuthError::Kind;
constexpr auto kCases = make_error_table<Remote>({
    {LoginRequired, "402001", "用户未登录或登录已过期"},
    {VerificationCodeTooFrequent, "402002", "验证码发送过于频繁"},
    {VerificationCodeNotFound, "402003", "验证码不存在或已过期"},
    {VerificationCodeUsed, "402004", "验证码已使用"},
    {VerificationCodeExpired, "402005", "验证码已过期"},
    {VerificationCodeIncorrect, "402006", "验证码不正确"},
    {EmailSendFailed, "402007", "邮件发送失败"},
    {InvalidParameter, "402008", "参数无效"},
    {InvalidToken, "402009", "登录信息无效，请重新登录"},
    {RepositoryFailed, "402010", "登录信息读写失败"},
    {Remote, "402900", "-"},
});

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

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

std::span<const ErrorCase<AuthError::Kind>> AuthError::cases() { return kCases.cases().first(10); }

std::string_view AuthError::code() const {
  if (kind_ == Remote) return remote_->code();
  return kCases[kind_].code;
}

std::string AuthError::message() const {
  if (kind_ == Remote) return remote_->message();
  return std::string(kCases[kind_].message);
}

std::string AuthError::debug() const {
  std::string_view name = kNames[static_cast<int>(kind_)];
  if (kind_ == InvalidToken || kind_ == RepositoryFailed)
    return fmt::format("{} {{ detail: {} }}", name, quoted(detail_));
  if (kind_ == Remote) return fmt::format("Remote({})", remote_->debug());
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
    for (const auto& [code, kind] : kMapped) {
      if (error.server_code() == code) return AuthError(kind);
    }
  }
  log::warn(logs::kError, "[api][remote] failed error={}", error.debug());
  return AuthError(std::move(error));
}

}  // namespace brevo::auth
