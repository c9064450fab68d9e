#include "recording/recording_error.h"

namespace brevo::recording {

namespace {

using enum RecordingError::Kind;

constexpr auto kCases = make_error_table<Unsupported>({
    {Unsupported, "415005", "当前设备暂不支持录音"},
});

}  // namespace

std::span<const ErrorCase<RecordingError::Kind>> RecordingError::cases() { return kCases.cases(); }

std::string_view RecordingError::code() const { return kCases[kind_].code; }

std::string RecordingError::message() const { return std::string(kCases[kind_].message); }

}  // namespace brevo::recording
