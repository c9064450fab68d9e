#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/analytics/analytics_event.h"

namespace brevo::analytics {

using Props = nlohmann::ordered_json;

// An event's name and its coarse properties, or nothing when it is not to be reported (a task
// not started from the window, a rejected error code). Nothing exact leaves: durations and
// counts become buckets, failures their code.
std::optional<std::pair<std::string_view, Props>> event_name_and_props(const AnalyticsEvent& event);

Props duration_bucket_props(double seconds);
std::string_view file_count_bucket(std::uint64_t count);
// {"error_code": code} for 1 to 32 bytes of [0-9a-z_] not among `excluded`, else nothing.
std::optional<Props> error_code_props(std::string_view code, std::initializer_list<std::string_view> excluded = {});

}  // namespace brevo::analytics
