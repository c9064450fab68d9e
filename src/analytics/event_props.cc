/*
 * Maps a typed analytics event to the name and properties that are reported, or to nothing. One
 * visitor has a handler for each kind of event; the handlers share small builders that turn
 * durations and counts into buckets and check error codes. An empty result at any step drops the
 * whole event.
 */
#include "analytics/event_props.h"

#include <algorithm>

namespace brevo::analytics {

namespace {

// Joins the handlers into one object whose call operators overload each other, so std::visit picks
// by the type of the event. An event type that no handler accepts fails to compile.
template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};

using Result = std::optional<std::pair<std::string_view, Props>>;

Result named(std::string_view name, Props props) { return std::pair{name, std::move(props)}; }

// A rejected code drops the event instead of sending it without a code.
Result with_code(std::string_view name, std::string_view code, std::initializer_list<std::string_view> excluded = {}) {
  auto props = error_code_props(code, excluded);
  if (!props) return std::nullopt;
  return named(name, std::move(*props));
}

Props one(std::string_view key, Props value) {
  // Starting from an explicit object makes the intent plain: the result is an object with one key,
  // and value may be a string or a boolean.
  Props props = Props::object();
  props[std::string(key)] = std::move(value);
  return props;
}

bool from_window(const std::string& source) { return source == "gui"; }

}  // namespace

// The edges are not uniform. 600 falls in 10to30m and 1800 in 30to40m, but 2400 still belongs to
// 30to40m; 3600 starts 1to2h and 7200 still belongs to it. A negative value gives lt10m, and NaN
// fails every comparison and gives gt2h.
Props duration_bucket_props(double x) {
  std::string_view bucket = x < 600     ? "lt10m"
                            : x < 1800  ? "10to30m"
                            : x <= 2400 ? "30to40m"
                            : x < 3600  ? "40to60m"
                            : x <= 7200 ? "1to2h"
                                        : "gt2h";
  return one("duration_bucket", std::string(bucket));
}

std::string_view file_count_bucket(std::uint64_t count) {
  if (count == 1) return "1";
  // Both ends are included, so 10 gives 2to10 and 11 is the first count to give gt10.
  if (count >= 2 && count <= 10) return "2to10";
  return "gt10";
}

std::optional<Props> error_code_props(std::string_view code, std::initializer_list<std::string_view> excluded) {
  if (code.empty() || code.size() > 32) return std::nullopt;
  // Plain range checks do not depend on the locale. A code such as http_500 passes, while Timeout
  // fails on its capital and time-out on its hyphen.
  bool allowed = std::all_of(code.begin(), code.end(),
                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_'; });
  if (!allowed) return std::nullopt;
  if (std::find(excluded.begin(), excluded.end(), code) != excluded.end()) return std::nullopt;
  return one("error_code", std::string(code));
}

// The returned name is a view of a string literal, so it stays valid after the event is gone.
Result event_name_and_props(const AnalyticsEvent& event) {
  return std::visit(
      Overload{
          [](const AppOpen& e) { return named("app_open", one("logged_in", e.logged_in)); },
          [](const LoginCodeSend&) { return named("login_code_send", Props::object()); },
          [](const LoginCodeFail& e) { return with_code("login_code_fail", e.error_code); },
          [](const LoginSuccess& e) { return named("login_success", one("is_new", e.is_new)); },
          [](const LoginFail& e) { return with_code("login_fail", e.error_code); },
          [](const McpToggle& e) { return named("mcp_toggle", one("enabled", e.enabled)); },
          [](const ModelDownloadStart&) { return named("model_download_start", Props::object()); },
          [](const ModelDownloadDone&) { return named("model_download_done", Props::object()); },
          [](const ModelDownloadFail& e) { return with_code("model_download_fail", e.error_code); },
          [](const MediaImport& e) {
            return named("media_import", one("file_count_bucket", std::string(file_count_bucket(e.file_count))));
          },
          [](const TranscribeStart& e) -> Result {
            // The two returns have different types, std::nullopt and a full result, so these
            // handlers must spell out their return type. A task whose source is not exactly gui is
            // left unreported.
            if (!from_window(e.source)) return std::nullopt;
            return named("transcribe_start", duration_bucket_props(e.duration_seconds));
          },
          [](const TranscribeDone& e) -> Result {
            if (!from_window(e.source)) return std::nullopt;
            return named("transcribe_done", duration_bucket_props(e.duration_seconds));
          },
          [](const TranscribeFail& e) -> Result {
            if (!from_window(e.source)) return std::nullopt;
            return with_code("transcribe_fail", e.error_code);
          },
          [](const TranscribeCancel& e) -> Result {
            if (!from_window(e.source)) return std::nullopt;
            return named("transcribe_cancel", Props::object());
          },
          [](const RecordingStart&) { return named("recording_start", Props::object()); },
          [](const RecordingStop& e) { return named("recording_stop", duration_bucket_props(e.duration_seconds)); },
          // Permission refusals reach the service only through the page's own event.
          [](const RecordingFail& e) {
            // These two codes would pass the character check, so the exclusion list alone keeps
            // them out.
            return with_code("recording_fail", e.error_code, {"415012", "415013"});
          },
      },
      event);
}

}  // namespace brevo::analytics
