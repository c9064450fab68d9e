#pragma once

// The usage events modules report, and the one call that reports them.
//
//   track_analytics_event(app, analytics::TranscribeStart{"gui", 12.5});
//
// Reporting never blocks and never fails the caller. Whether an event is kept (the user's
// switch, the source and error-code rules) is the analytics module's decision: it manages an
// `AnalyticsIntake` state at set-up; without one every event is dropped.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "base/core/app_handle.h"

namespace brevo::analytics {

struct AppOpen {
  bool logged_in = false;
};
struct LoginCodeSend {};
struct LoginCodeFail {
  std::string error_code;
};
struct LoginSuccess {
  bool is_new = false;
};
struct LoginFail {
  std::string error_code;
};
struct McpToggle {
  bool enabled = false;
};
struct ModelDownloadStart {};
struct ModelDownloadDone {};
struct ModelDownloadFail {
  std::string error_code;
};
struct MediaImport {
  std::uint64_t file_count = 0;
};
// `source` is the task's source in its wire form ("gui", "mcp", ...).
struct TranscribeStart {
  std::string source;
  double duration_seconds = 0.0;
};
struct TranscribeDone {
  std::string source;
  double duration_seconds = 0.0;
};
struct TranscribeFail {
  std::string source;
  std::string error_code;
};
struct TranscribeCancel {
  std::string source;
};
struct RecordingStart {};
struct RecordingStop {
  double duration_seconds = 0.0;
};
struct RecordingFail {
  std::string error_code;
};

using AnalyticsEvent =
    std::variant<AppOpen, LoginCodeSend, LoginCodeFail, LoginSuccess, LoginFail, McpToggle, ModelDownloadStart,
                 ModelDownloadDone, ModelDownloadFail, MediaImport, TranscribeStart, TranscribeDone, TranscribeFail,
                 TranscribeCancel, RecordingStart, RecordingStop, RecordingFail>;

// Where events go; the analytics module implements it.
class AnalyticsIntake {
 public:
  static constexpr std::string_view kStateName = "AnalyticsIntake";
  virtual ~AnalyticsIntake() = default;
  // Must not block and must not throw.
  virtual void track(AnalyticsEvent event) noexcept = 0;
  // The user's switch changed (it has been saved): every call starts a new generation.
  virtual void apply_enabled(bool enabled) noexcept = 0;
};

inline void track_analytics_event(AppHandle& app, AnalyticsEvent event) noexcept {
  if (auto intake = app.states().get<AnalyticsIntake>()) intake->track(std::move(event));
}

inline void apply_analytics_enabled(AppHandle& app, bool enabled) noexcept {
  if (auto intake = app.states().get<AnalyticsIntake>()) intake->apply_enabled(enabled);
}

}  // namespace brevo::analytics
