#include "base/error/app_error.h"

namespace brevo {

nlohmann::ordered_json AppError::to_json() const {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["code"] = std::string(code());
  record["message"] = message();
  return record;
}

}  // namespace brevo
