#include "settings/general/recording_source.h"

#include <fmt/format.h>

#include "base/json/json_messages.h"

namespace brevo::settings {

namespace {

constexpr std::string_view kExpecting = "internally tagged enum RecordingSource";

}  // namespace

std::string_view to_text(RecordingSource::Kind kind) { return kRecordingSourceKinds[static_cast<std::size_t>(kind)]; }

RecordingSource read_recording_source(JsonCursor& c) {
  // The kind may stand anywhere among the members, so they are all met before the body is read.
  std::optional<std::size_t> kind;
  int device_count = 0;
  std::optional<std::string> device;
  std::optional<std::string> device_fault;
  c.read_object(
      kExpecting,
      [&](const std::string& key) {
        if (key == "kind") {
          if (kind) c.fail_duplicate("kind");
          auto next = c.peek();
          if (next && *next != '"') c.fail_invalid_type("variant identifier");
          std::string text = c.read_string();
          kind = kRecordingSourceKinds.size();
          for (std::size_t i = 0; i < kRecordingSourceKinds.size(); ++i) {
            if (kRecordingSourceKinds[i] == text) kind = i;
          }
          if (*kind == kRecordingSourceKinds.size()) {
            c.fail(fmt::format("unknown variant `{}`, expected {}", text, expected_names(kRecordingSourceKinds)));
          }
        } else if (key == "device") {
          ++device_count;
          // Checked only for the microphone, once the kind is known; the value is kept meanwhile.
          auto next = c.peek();
          if (next && *next == 'n') {
            c.take_null();
            device.reset();
          } else if (next && *next == '"') {
            device = c.read_string();
          } else if (next && (*next == '[' || *next == '{')) {
            device_fault = invalid_type_text(*next == '[' ? "sequence" : "map", "a string");
            c.skip_value();
          } else {
            try {
              c.fail_invalid_type("a string");
            } catch (const JsonFault& fault) {
              std::string text = fault.what();
              if (!text.starts_with("invalid type:")) throw;
              device_fault = text.substr(0, text.rfind(" at line "));
            }
          }
        } else {
          c.skip_value();
        }
      },
      /*allow_repeated_keys=*/true);
  if (!kind) c.fail_missing("kind");
  RecordingSource source;
  source.kind = static_cast<RecordingSource::Kind>(*kind);
  if (source.kind == RecordingSource::Kind::Microphone) {
    if (device_count > 1) c.fail_duplicate("device");
    if (device_fault) c.fail(*device_fault);
    source.device = device;
  }
  return source;
}

std::expected<RecordingSource, std::string> decode_recording_source(const nlohmann::json& value) {
  // A value that is not an object is named from the parsed value, as every other argument is.
  if (!value.is_object()) {
    return std::unexpected(invalid_type_text(describe_json_value(value), kExpecting));
  }
  // The members are written out again and read by the one decoder; a parsed argument holds
  // valid UTF-8 and no repeated key, so the text reads exactly as the value was.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  try {
    JsonCursor cursor(text);
    RecordingSource source = read_recording_source(cursor);
    cursor.expect_end();
    return source;
  } catch (const JsonFault& fault) {
    std::string message = fault.what();
    return std::unexpected(message.substr(0, message.rfind(" at line ")));
  }
}

nlohmann::ordered_json recording_source_to_json(const RecordingSource& source) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = std::string(to_text(source.kind));
  if (source.kind == RecordingSource::Kind::Microphone) {
    out["device"] = source.device ? nlohmann::ordered_json(*source.device) : nlohmann::ordered_json(nullptr);
  }
  return out;
}

}  // namespace brevo::settings
