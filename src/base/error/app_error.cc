/*
 * Turns the wrapped module error into the JSON failure record, whose keys keep the order in which
 * they are inserted here.
 */
#include "base/error/app_error.h"

namespace brevo {

nlohmann::ordered_json AppError::to_json() const {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["code"] = std::string(code());
  record["message"] = message();
  if (auto limit = inner_->field_limit()) {
    nlohmann::ordered_json details = nlohmann::ordered_json::object();
    details["field"] = std::string(limit->field);
    details["rule"] = std::string(limit->rule);
    details["bound"] = limit->bound;
    // Tests presence, not value, so index 0 is still written.
    if (limit->index) details["index"] = *limit->index;
    record["details"] = std::move(details);
  }
  return record;
}

}  // namespace brevo
