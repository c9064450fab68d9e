#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace brevo::analytics {

// The page's own events: a refused recording permission, an export, a copy. Anything else the
// page sends is dropped; what is kept is rebuilt from the parsed value, so no key of the
// caller's reaches the queue.
enum class PermissionRefused { Microphone, Screen };
enum class ExportFormat { Srt, Txt, Docx };
struct RecordingFailEvent {
  PermissionRefused error_code;
};
struct ResultExportEvent {
  ExportFormat format;
};
struct ResultCopyEvent {};
using FrontendEvent = std::variant<RecordingFailEvent, ResultExportEvent, ResultCopyEvent>;

std::optional<FrontendEvent> parse_frontend_event(const std::string& name, const nlohmann::json& props);
std::pair<std::string, nlohmann::ordered_json> frontend_event_parts(const FrontendEvent& event);

}  // namespace brevo::analytics
