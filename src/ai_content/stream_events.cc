/*
 * Turns the JSON text of one stream event into a typed value by pairing a fixed key table with a
 * shared record reader. The public readers pass a callback to read_whole_record; the callback runs
 * read_text_record over its table and gets the strings back by table position.
 */
#include "ai_content/stream_events.h"

#include <array>
#include <optional>

#include "base/json/json_cursor.h"
#include "base/json/record_reading.h"

namespace brevo::ai_content {

namespace {

// A record of text fields only, in table order.
template <std::size_t N>
std::array<std::string, N> read_text_record(JsonCursor& c, std::string_view name,
                                            const std::array<std::string_view, N>& keys) {
  std::array<std::optional<std::string>, N> slots;
  c.read_object(
      name,
      [&](const std::string& key) {
        for (std::size_t i = 0; i < N; ++i) {
          if (key == keys[i]) {
            // The slot index is the table index, so the order of keys in the JSON does not affect
            // the result.
            read_once(c, slots[i], key, [&] { return c.read_string(); });
            return;
          }
        }
        c.skip_value();
      },
      kRepeatedUnknownKeysAllowed);
  std::array<std::string, N> values;
  for (std::size_t i = 0; i < N; ++i) values[i] = take_required(c, slots[i], keys[i]);
  return values;
}

}  // namespace

std::expected<StreamText, std::string> read_stream_delta(std::string_view text) {
  return read_whole_record<StreamText>(text, [](JsonCursor& c) {
    static constexpr std::array<std::string_view, 1> kKeys = {"text"};
    return StreamText{read_text_record(c, "struct Delta", kKeys)[0]};
  });
}

std::expected<StreamDone, std::string> read_stream_done(std::string_view text) {
  return read_whole_record<StreamDone>(text, [](JsonCursor& c) {
    static constexpr std::array<std::string_view, 2> kKeys = {"recordId", "model"};
    auto values = read_text_record(c, "struct Done", kKeys);
    // Index 0 is recordId and 1 is model, as in kKeys. Both are strings, so the compiler would not
    // notice a swap.
    return StreamDone{std::move(values[0]), std::move(values[1])};
  });
}

}  // namespace brevo::ai_content
