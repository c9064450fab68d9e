/*
 * Reads a JSON reply into a ModelsResponse by walking an outer object, its "data" array and one
 * object per model with a JsonCursor.
 */
#include "model/models_response.h"

#include <optional>

#include "base/json/json_cursor.h"
#include "base/json/record_reading.h"

namespace brevo::model {

namespace {

ModelsResponse read_models(JsonCursor& c) {
  // The optional tells a missing "data" from an empty one: {"data": []} gives an empty list, while
  // {} has nothing for take_required to take.
  std::optional<std::vector<ListedModel>> data;
  c.read_object(
      "struct ModelsResponse",
      [&](const std::string& key) {
        if (key == "data") {
          read_once(c, data, key, [&] {
            std::vector<ListedModel> models;
            c.read_array("a sequence", [&] {
              std::optional<std::string> id;
              c.read_object(
                  "struct ListedModel",
                  [&](const std::string& k) {
                    if (k == "id")
                      read_once(c, id, k, [&] { return c.read_string(); });
                    else
                      c.skip_value();
                  },
                  kRepeatedUnknownKeysAllowed);
              // The id is required in each entry, so one entry without it fails the reply and not
              // just that entry.
              models.push_back(ListedModel{take_required(c, id, "id")});
            });
            return models;
          });
        } else {
          c.skip_value();
        }
      },
      kRepeatedUnknownKeysAllowed);
  return ModelsResponse{take_required(c, data, "data")};
}

}  // namespace

std::expected<ModelsResponse, std::string> read_models_response(std::string_view text) {
  return read_whole_record<ModelsResponse>(text, read_models);
}

}  // namespace brevo::model
