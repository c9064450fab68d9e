#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/module_error.h"

namespace brevo::byok {

enum class ByokErrorKind {
  InvalidConfig,
  NotFound,
  MissingKey,
  Credentials,
  Settings,
  Authentication,
  Permission,
  RateLimit,
  Network,
  Timeout,
  Protocol,
  OutputTruncated,
  InvalidOutput,
  BuiltinProvider,
  DeletionIncomplete,
  KeyUpdateIncomplete,
};

// The one error of the user-key providers. It carries nothing but its variant: the cause (a
// transport, parser or key-store message) is dropped where the variant is chosen, so neither a
// key nor a provider's reply can leak into a message. The one exception is a provider form
// refused for a value beyond its bounds: that InvalidConfig names the field and the bound, so
// that the page and the log can say what to change (never the value itself).
class ByokError final : public ModuleError<ByokError, ByokErrorKind, std::optional<FieldLimit>> {
 public:
  static constexpr auto kCases = make_error_table<Kind::KeyUpdateIncomplete>({
      {Kind::InvalidConfig, "417001", "AI 服务配置无效，请检查地址和模型参数"},
      {Kind::NotFound, "417002", "AI 服务或模型已不存在，请重新选择"},
      {Kind::MissingKey, "417003", "请先保存 AI 服务密钥"},
      {Kind::Credentials, "417004", "无法访问系统凭据库，请检查系统授权"},
      {Kind::Settings, "417005", "AI 设置保存失败，请重试"},
      {Kind::Authentication, "417006", "服务商密钥无效，请检查密钥"},
      {Kind::Permission, "417007", "服务商拒绝访问，请检查模型权限"},
      {Kind::RateLimit, "417008", "服务商限流或额度不足，请稍后重试"},
      {Kind::Network, "417009", "AI 服务请求失败，请检查网络或服务商状态"},
      {Kind::Timeout, "417010", "AI 服务请求超时，请稍后手动重试"},
      {Kind::Protocol, "417011", "AI 服务响应不兼容，请检查接口和模型"},
      {Kind::OutputTruncated, "417012", "AI 输出达到上限被截断，请在服务商配置中调高输出上限"},
      {Kind::InvalidOutput, "417013", "AI 返回的内容无效，请重新生成"},
      {Kind::BuiltinProvider, "417014", "内置服务商不能删除，可修改配置或删除密钥"},
      {Kind::DeletionIncomplete, "417015", "密钥已删除，但设置更新和密钥恢复失败，请重试删除或重新填写密钥"},
      {Kind::KeyUpdateIncomplete, "417016", "AI 设置保存失败，密钥恢复未完成，请重新填写密钥后保存"},
  });

  constexpr ByokError(Kind kind) : ModuleError(kind) {}  // NOLINT: a variant is its error

  // InvalidConfig for a form value beyond `limit`.
  static ByokError beyond(FieldLimit limit) { return ByokError(Kind::InvalidConfig, limit); }

  std::optional<FieldLimit> field_limit() const override { return detail(); }

  // Declared here so that a bare variant compares with an error.
  friend bool operator==(const ByokError&, const ByokError&) = default;

  // The variant's name, as diagnostics show it.
  std::string_view name() const;
  // Test output names the variant.
  friend void PrintTo(const ByokError& error, std::ostream* out);

 private:
  ByokError(Kind kind, FieldLimit limit) : ModuleError(kind, limit) {}
};

}  // namespace brevo::byok
