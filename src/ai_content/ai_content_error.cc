#include "ai_content/ai_content_error.h"

#include <array>

namespace brevo::ai_content {

namespace {

using enum AiContentError::Kind;
constexpr auto kCases = make_error_table<Interrupted>({
    {RecordNotFound, "416001", "转写记录不存在"},
    {SourceReadFailed, "416002", "无法读取转写原文，请重试"},
    {EmptySource, "416003", "原文为空，无法生成 AI 内容"},
    {InputTooLong, "416004", "AI 整理单次最多支持约 3 万汉字或 1 万英文单词，当前文本超出限制，请拆分后重试"},
    {InvalidSelection, "416005", "请选择已配置的服务商和模型"},
    {OfficialUnavailable, "416006", "官方 AI 服务尚未开放"},
    {InvalidOutput, "416007", "AI 返回的内容无效，请重新生成"},
    {OutputTruncated, "416017", "AI 整理内容超出长度限制，已按实际用量扣除积分，请缩短原文后重试"},
    {ReadFailed, "416008", "无法读取 AI 内容，请重试"},
    {SaveFailed, "416009", "AI 内容保存失败；重新生成可能再次产生费用"},
    {CreditsInsufficient, "416012", "积分不足，请换用更省积分的模型或缩短原文"},
    {CreditsReadFailed, "416018", "无法读取积分，请重试"},
    {OfficialBusy, "416013", "官方 AI 服务繁忙，请稍后重试"},
    {OfficialConcurrencyLimit, "416019", "同时进行的 AI 整理已达上限，请等待完成后再试"},
    {OfficialFailed, "416014", "官方生成未能完成，重新生成可能再次产生费用"},
    {SettlementUnconfirmed, "416015", "未能确认处理结果，重新生成可能再次产生费用"},
    {OfficialModelUnavailable, "416016", "所选官方模型暂不可用"},
    {Interrupted, "416010", "AI 生成意外中断，请重新生成"},
});

constexpr std::array<std::string_view, 18> kNames = {
    "RecordNotFound",
    "SourceReadFailed",
    "EmptySource",
    "InputTooLong",
    "InvalidSelection",
    "OfficialUnavailable",
    "InvalidOutput",
    "OutputTruncated",
    "ReadFailed",
    "SaveFailed",
    "CreditsInsufficient",
    "CreditsReadFailed",
    "OfficialBusy",
    "OfficialConcurrencyLimit",
    "OfficialFailed",
    "SettlementUnconfirmed",
    "OfficialModelUnavailable",
    "Interrupted",
};

}  // namespace

std::span<const ErrorCase<AiContentError::Kind>> AiContentError::cases() { return kCases.cases(); }
std::string_view AiContentError::name() const { return kNames[static_cast<std::size_t>(kind_)]; }
std::string_view AiContentError::code() const { return kCases[kind_].code; }
std::string AiContentError::message() const { return std::string(kCases[kind_].message); }

ErrorRecord to_error_record(const CodedError& error) { return {std::string(error.code()), error.message()}; }

}  // namespace brevo::ai_content
