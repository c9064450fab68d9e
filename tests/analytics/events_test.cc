/*
 * Checks the rules that decide which analytics events leave the program and with how much detail.
 * Typed events are turned into a name and JSON props, where exact durations and file counts become
 * buckets and unsuitable events are dropped. Events reported by the page take a separate path,
 * from a loose name and JSON value through a parser to the same kind of pair. The tables write
 * each outcome as one string, with a marker for dropped events, so both paths read alike.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "analytics/event_props.h"
#include "analytics/frontend_events.h"
#include "auth/utc_stamp.h"

namespace brevo::analytics {
namespace {

// Joins name and dumped props into one string, so a single comparison covers the drop decision,
// the name and the exact props.
std::string converted(const AnalyticsEvent& event) {
  auto named = event_name_and_props(event);
  if (!named) return "<dropped>";
  return std::string(named->first) + " " + named->second.dump();
}

TEST(AnalyticsEvents, ConversionKeepsOnlyCoarseFacts) {
  struct Case {
    AnalyticsEvent event;
    std::string expected;
  };
  // The rows sit on the edges of the rules. Transcription events pass from "gui" but not from
  // "mcp". Code 415012 is dropped for a recording failure yet kept for a login failure, so that
  // filter belongs to the event and not to the code. Error codes may have 32 characters but not
  // 33, and capitals or a hyphen drop the event. A file count of 0 lands in "gt10", not in "1".
  const std::vector<Case> cases = {
      {AppOpen{true}, R"(app_open {"logged_in":true})"},
      {ModelDownloadStart{}, "model_download_start {}"},
      {LoginSuccess{false}, R"(login_success {"is_new":false})"},
      {McpToggle{true}, R"(mcp_toggle {"enabled":true})"},
      {TranscribeDone{"mcp", 12}, "<dropped>"},
      {TranscribeDone{"gui", 12}, R"(transcribe_done {"duration_bucket":"lt10m"})"},
      {TranscribeCancel{"mcp"}, "<dropped>"},
      {TranscribeFail{"gui", "409001"}, R"(transcribe_fail {"error_code":"409001"})"},
      {RecordingFail{"415012"}, "<dropped>"},
      {RecordingFail{"415013"}, "<dropped>"},
      {RecordingFail{"415014"}, R"(recording_fail {"error_code":"415014"})"},
      {LoginFail{"415012"}, R"(login_fail {"error_code":"415012"})"},
      {LoginFail{std::string(33, '1')}, "<dropped>"},
      {LoginFail{std::string(32, '1')}, R"(login_fail {"error_code":")" + std::string(32, '1') + "\"}"},
      {LoginCodeFail{""}, "<dropped>"},
      {ModelDownloadFail{"ABC123"}, "<dropped>"},
      {ModelDownloadFail{"411-1"}, "<dropped>"},
      {ModelDownloadFail{"409_x1"}, R"(model_download_fail {"error_code":"409_x1"})"},
      {MediaImport{1}, R"(media_import {"file_count_bucket":"1"})"},
      {MediaImport{2}, R"(media_import {"file_count_bucket":"2to10"})"},
      {MediaImport{10}, R"(media_import {"file_count_bucket":"2to10"})"},
      {MediaImport{11}, R"(media_import {"file_count_bucket":"gt10"})"},
      {MediaImport{0}, R"(media_import {"file_count_bucket":"gt10"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(converted(c.event), c.expected);
}

TEST(AnalyticsEvents, DurationBuckets) {
  // Values are seconds, and the edges are not uniform. 600 and 1800 open the next bucket, while
  // 2400 still belongs to "30to40m" and 2400.001 is the first above it. 3600 opens "1to2h", and
  // 7200 is still inside it.
  const std::vector<std::pair<double, std::string>> cases = {
      {599.9, "lt10m"},      {600, "10to30m"},  {1799.999, "10to30m"}, {1800, "30to40m"}, {2400, "30to40m"},
      {2400.001, "40to60m"}, {3599, "40to60m"}, {3600, "1to2h"},       {7200, "1to2h"},   {7200.5, "gt2h"},
  };
  for (const auto& [seconds, bucket] : cases) {
    EXPECT_EQ(duration_bucket_props(seconds)["duration_bucket"], bucket) << seconds;
    // Runs the same value through a whole event, so the event conversion cannot drift from the
    // bucket function.
    EXPECT_EQ(converted(RecordingStop{seconds}), R"(recording_stop {"duration_bucket":")" + bucket + "\"}");
  }
}

TEST(AnalyticsEvents, StampsAreRfc3339InUtc) {
  using namespace std::chrono;
  // The fraction is as long as it needs to be: none for a whole second, ".12" for 120,000,000 ns
  // with its trailing zeros cut, and nine digits for a single nanosecond.
  sys_seconds base = sys_days{year{2024} / 5 / 6} + hours(7) + minutes(8) + seconds(9);
  EXPECT_EQ(auth::format_utc_stamp(base).value(), "2024-05-06T07:08:09Z");
  EXPECT_EQ(auth::format_utc_stamp(base + nanoseconds(120'000'000)).value(), "2024-05-06T07:08:09.12Z");
  EXPECT_EQ(auth::format_utc_stamp(base + nanoseconds(1)).value(), "2024-05-06T07:08:09.000000001Z");
}

TEST(FrontendEvents, OnlyTheThreePageEventsPass) {
  struct Case {
    std::string name;
    nlohmann::json props;
    std::string expected;
  };
  // Props must be an object, so null and an array are refused even where no member is needed.
  // Extra members are left out of the output instead of causing a drop. An error code may be a
  // plain string or an object with the code as key and null as value; with 1 as value it is
  // refused. The valid name app_open is dropped too, since the page may not report it.
  const std::vector<Case> cases = {
      {"result_copy", nlohmann::json::object(), "result_copy {}"},
      {"result_copy", {{"x", 1}}, "result_copy {}"},
      {"result_copy", nullptr, "<dropped>"},
      {"result_export", nlohmann::json::array({"docx"}), "<dropped>"},
      {"result_export", {{"format", "docx"}, {"extra", true}}, R"(result_export {"format":"docx"})"},
      {"result_export", {{"format", "pdf"}}, "<dropped>"},
      {"result_export", nlohmann::json::object(), "<dropped>"},
      {"recording_fail",
       {{"error_code", {{"permission_screen", nullptr}}}},
       R"(recording_fail {"error_code":"permission_screen"})"},
      {"recording_fail",
       {{"error_code", "permission_microphone"}},
       R"(recording_fail {"error_code":"permission_microphone"})"},
      {"recording_fail", {{"error_code", {{"permission_screen", 1}}}}, "<dropped>"},
      {"recording_fail", {{"error_code", "Permission_screen"}}, "<dropped>"},
      {"app_open", nlohmann::json::object(), "<dropped>"},
      {"anything", nlohmann::json::object(), "<dropped>"},
  };
  for (const auto& c : cases) {
    auto event = parse_frontend_event(c.name, c.props);
    std::string got = "<dropped>";
    if (event) {
      auto [name, props] = frontend_event_parts(*event);
      got = name + " " + props.dump();
    }
    EXPECT_EQ(got, c.expected) << c.name << " " << c.props.dump();
  }
}

}  // namespace
}  // namespace brevo::analytics
