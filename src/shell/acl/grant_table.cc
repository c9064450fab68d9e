/*
 * Decides whether a window's page may call a facility command. Grants and denials are stored under
 * the full command key, and check looks at denials first, then needs one grant that fits both the
 * page's origin and the window label. The desktop table is built once per call from a list of
 * facilities and their commands, through the same grant method open to other callers. Labels are
 * compared with a glob matcher that is also declared for use elsewhere.
 */
#include "shell/acl/grant_table.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace brevo::shell {

// Matches the whole text, not just a part of it, by consuming one pattern character per call. An
// empty pattern therefore fits only an empty text.
bool glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    // A star may swallow nothing up to the entire text, so each split is tried, the last with an
    // empty rest. For "a*c" against "abc", skipping 0 leaves "bc", which fails on "c"; skipping 1
    // leaves "c", which matches.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_match(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty()) return false;
  // A question mark accepts any one byte but still needs one, hence the empty check before it.
  if (pattern.front() != '?' && pattern.front() != text.front()) return false;
  return glob_match(pattern.substr(1), text.substr(1));
}

// Grants for the same key add up: a later one widens access and never replaces an earlier one.
void GrantTable::grant(std::string key, Grant grant) { grants_[std::move(key)].push_back(std::move(grant)); }

void GrantTable::deny(std::string key) { denied_.insert(std::move(key)); }

// A denial wins over any grant, whatever the order in which they were added. A denied key, an
// unknown key and a caller that fits no grant all get the same message, so the answer does not
// tell them apart.
std::expected<void, std::string> GrantTable::check(std::string_view key, const CallerContext& caller) const {
  auto refused = [&] { return std::unexpected(fmt::format("Command {} not allowed by ACL", key)); };
  if (denied_.contains(key)) return refused();
  auto found = grants_.find(key);
  if (found == grants_.end()) return refused();
  // Origin and label must fit within the same grant; a local-only grant does not combine with the
  // windows of another. A grant with an empty window list admits nobody.
  bool any = std::ranges::any_of(found->second, [&](const Grant& g) {
    if (g.local_only && !caller.local_page) return false;
    return std::ranges::any_of(g.windows, [&](const std::string& w) { return glob_match(w, caller.window_label); });
  });
  if (!any) return refused();
  return {};
}

GrantTable GrantTable::desktop() {
  struct FacilityGrants {
    std::string_view facility;
    std::vector<std::string_view> commands;
  };
  const std::vector<FacilityGrants> kGranted = {
      {"app",
       {"version", "name", "identifier", "bundle_type", "shell_version", "register_listener", "remove_listener",
        "supports_multiple_windows"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window",
       {"get_all_windows",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "is_fullscreen",
        "is_minimized",
        "is_maximized",
        "is_focused",
        "is_decorated",
        "is_resizable",
        "is_maximizable",
        "is_minimizable",
        "is_closable",
        "is_visible",
        "is_enabled",
        "title",
        "current_monitor",
        "primary_monitor",
        "monitor_from_point",
        "available_monitors",
        "cursor_position",
        "theme",
        "is_always_on_top",
        "activity_name",
        "scene_identifier",
        "internal_toggle_maximize",
        "show",
        "hide",
        "close",
        "minimize",
        "toggle_maximize",
        "set_focus",
        "start_dragging",
        "set_theme",
        "set_background_color",
        "is_maximized"}},
      {"autostart", {"enable", "disable", "is_enabled"}},
      {"clipboard-manager", {"write_text"}},
      {"dialog", {"open", "save", "message"}},
      {"fs", {"exists", "write_file", "open", "write"}},
      {"log", {"log"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"os", {"locale"}},
      {"process", {"exit", "restart"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
  GrantTable table;
  for (const auto& [facility, commands] : kGranted) {
    for (std::string_view command : commands) {
      // Keys take the form "plugin:window|show". Lookup is by exact text, so a command missing
      // from the list above is refused by check.
      table.grant(fmt::format("plugin:{}|{}", facility, command), Grant{{"main"}, true});
    }
  }
  return table;
}

}  // namespace brevo::shell
