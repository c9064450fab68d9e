#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brevo::ai_content {

// A "thinking" or "delta" event of the official AI stream.
struct StreamText {
  std::string text;
};

// The "done" event of the official AI stream (camelCase keys).
struct StreamDone {
  std::string record_id;
  std::string model;
};

// Each reader takes one event's complete data text and answers the event or the reader's
// one-line message, position included. Unknown keys are skipped; a known key given twice fails.
std::expected<StreamText, std::string> read_stream_delta(std::string_view text);
std::expected<StreamDone, std::string> read_stream_done(std::string_view text);

}  // namespace brevo::ai_content
