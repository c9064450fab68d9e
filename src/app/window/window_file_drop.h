#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _GtkWidget GtkWidget;

namespace brevo {

// Events the page hears while files are dragged over the desktop window; the drop carries the
// local paths of the dropped files and folders, which the page hands to its import.
inline constexpr std::string_view kWindowDragEnter = "window://drag-enter";
inline constexpr std::string_view kWindowDragLeave = "window://drag-leave";
inline constexpr std::string_view kWindowDragDrop = "window://drag-drop";

using DropEventSink = std::function<void(std::string_view event, const nlohmann::json& payload)>;

// Local paths of a text/uri-list: file URIs (host empty or localhost) become paths; other URIs
// and malformed ones are left out.
std::vector<std::string> local_paths_of_uris(const char* const* uris);

// The drag state of one window: enter once per drag, leave, and a drop that ends the drag.
class DropTracker {
 public:
  explicit DropTracker(DropEventSink sink) : sink_(std::move(sink)) {}
  void motion();
  void leave();
  void drop(const std::vector<std::string>& paths);

 private:
  DropEventSink sink_;
  bool inside_ = false;
};

// Takes file drags on the web view away from the page (which would otherwise navigate to the
// file and never learn its path) and reports them through `sink`. Other drags, such as text
// moved inside the page, stay with the web view. Lives as long as the widget.
void attach_window_file_drop(GtkWidget* web_view, DropEventSink sink);

}  // namespace brevo
