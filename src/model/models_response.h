#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brevo::model {

struct ListedModel {
  std::string id;
};

// A provider's "/models" reply: the models it offers, in its order.
struct ModelsResponse {
  std::vector<ListedModel> data;
};

// Reads the complete reply strictly; the failure is the reader's one-line message, position
// included. Unknown keys are skipped; a known key given twice fails.
std::expected<ModelsResponse, std::string> read_models_response(std::string_view text);

}  // namespace brevo::model
