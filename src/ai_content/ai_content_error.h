#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error/module_error.h"

namespace brevo::ai_content {

enum class AiContentErrorKind {
  RecordNotFound,
  SourceReadFailed,
  EmptySource,
  InputTooLong,
  InvalidSelection,
  OfficialUnavailable,
  InvalidOutput,
  OutputTruncated,
  ReadFailed,
  SaveFailed,
  CreditsInsufficient,
  CreditsReadFailed,
  OfficialBusy,
  OfficialConcurrencyLimit,
  OfficialFailed,
  SettlementUnconfirmed,
  OfficialModelUnavailable,
  Interrupted,
};

// The error of AI content: a plain variant with a fixed code and message. The codes do not
// follow the declaration order (OutputTruncated is 416017, Interrupted 416010).
class AiContentError final : public ModuleError<AiContentError, AiContentErrorKind, void> {
 public:
  static constexpr auto kCases = make_error_table<Kind::Interrupted>({
      {Kind::RecordNotFound, "416001", "转写记录不存在"},
      {Kind::SourceReadFailed, "416002", "无法读取转写原文，请重试"},
      {Kind::EmptySource, "416003", "原文为空，无法生成 AI 内容"},
      {Kind::InputTooLong, "416004", "AI 整理单次最多支持约 3 万汉字或 1 万英文单词，当前文本超出限制，请拆分后重试"},
      {Kind::InvalidSelection, "416005", "请选择已配置的服务商和模型"},
      {Kind::OfficialUnavailable, "416006", "官方 AI 服务尚未开放"},
      {Kind::InvalidOutput, "416007", "AI 返回的内容无效，请重新生成"},
      {Kind::OutputTruncated, "416017", "AI 整理内容超出长度限制，已按实际用量扣除积分，请缩短原文后重试"},
      {Kind::ReadFailed, "416008", "无法读取 AI 内容，请重试"},
      {Kind::SaveFailed, "416009", "AI 内容保存失败；重新生成可能再次产生费用"},
      {Kind::CreditsInsufficient, "416012", "积分不足，请换用更省积分的模型或缩短原文"},
      {Kind::CreditsReadFailed, "416018", "无法读取积分，请重试"},
      {Kind::OfficialBusy, "416013", "官方 AI 服务繁忙，请稍后重试"},
      {Kind::OfficialConcurrencyLimit, "416019", "同时进行的 AI 整理已达上限，请等待完成后再试"},
      {Kind::OfficialFailed, "416014", "官方生成未能完成，重新生成可能再次产生费用"},
      {Kind::SettlementUnconfirmed, "416015", "未能确认处理结果，重新生成可能再次产生费用"},
      {Kind::OfficialModelUnavailable, "416016", "所选官方模型暂不可用"},
      {Kind::Interrupted, "416010", "AI 生成意外中断，请重新生成"},
  });

  constexpr AiContentError(Kind kind) : ModuleError(kind) {}  // NOLINT: a variant is its error

  // Declared here so that a bare variant compares with an error.
  friend bool operator==(const AiContentError&, const AiContentError&) = default;

  // The variant's name, as logs show it.
  std::string_view name() const;
};

// A round's failure of any module (AI content, a user's provider, the account client), owned and
// shared so the run can hand it to the supervisor.
using RoundError = std::shared_ptr<const CodedError>;

template <class E>
RoundError round_error(E error) {
  return std::make_shared<E>(std::move(error));
}

// The {code, message} kept for a failed generation.
struct ErrorRecord {
  std::string code;
  std::string message;
  friend bool operator==(const ErrorRecord&, const ErrorRecord&) = default;
};

ErrorRecord to_error_record(const CodedError& error);

}  // namespace brevo::ai_content
