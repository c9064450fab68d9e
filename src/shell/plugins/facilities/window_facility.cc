/*
 * Exposes the window controller to the page as commands that read its state or change it. Two
 * local helpers register most of them: one picks a value out of a snapshot, the other runs a
 * controller method, and both check the window label first. Setters with an argument are
 * registered by hand, because they must parse it before they call the controller. Controller
 * errors reach the page as failure texts.
 */
#include <charconv>

#include "shell/plugins/facilities/facilities.h"
#include "shell/plugins/plugin_args.h"

namespace brevo::shell {

namespace {

using Json = nlohmann::ordered_json;

// Calls may name the window; there is only "main".
std::expected<void, std::string> check_label(const CommandCall& call) {
  // Two layers: the outer result fails if the label cannot be read, the inner optional is empty if
  // it is absent or null. An absent label means the main window.
  auto label = optional_arg<std::string>(call, "label");
  if (!label) return std::unexpected(label.error());
  if (*label && **label != "main") return std::unexpected(fmt::format("window not found: {}", **label));
  return {};
}

// Success carries no data, so the page receives null.
CommandOutcome done(const std::expected<void, std::string>& result) {
  if (!result) return plugin_failure(result.error());
  return plugin_ok();
}

Json size_json(const WindowSize& size) { return Json{{"width", size.width}, {"height", size.height}}; }
Json position_json(const WindowPosition& p) { return Json{{"x", p.x}, {"y", p.y}}; }
std::string theme_text(WindowTheme theme) { return theme == WindowTheme::Dark ? "dark" : "light"; }

// "#rrggbb", "#rrggbbaa" or [r, g, b] / [r, g, b, a].
std::expected<Rgba, std::string> parse_color(const nlohmann::json& value) {
  // Accepts JSON integers only, so 12.0 and "12" are refused. The range is checked before the
  // cast, otherwise 256 would wrap to 0.
  auto byte = [](const nlohmann::json& v) -> std::optional<std::uint8_t> {
    if (!v.is_number_integer()) return std::nullopt;
    auto n = v.get<std::int64_t>();
    if (n < 0 || n > 255) return std::nullopt;
    return static_cast<std::uint8_t>(n);
  };
  if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
    // Alpha starts at 255, so three components give an opaque colour: [10, 20, 30] becomes {10,
    // 20, 30, 255}.
    std::array<std::uint8_t, 4> parts{0, 0, 0, 255};
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto b = byte(value[i]);
      if (!b) return std::unexpected(std::string("colour components are integers from 0 to 255"));
      parts[i] = *b;
    }
    return Rgba{parts[0], parts[1], parts[2], parts[3]};
  }
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    // Any other length, or a missing "#", falls through to the error at the end that lists the
    // accepted forms.
    if (text.starts_with('#') && (text.size() == 7 || text.size() == 9)) {
      std::array<std::uint8_t, 4> parts{0, 0, 0, 255};
      // Pair i starts at offset 1 + 2i. Seven characters give i = 0 to 2 and nine give 0 to 3, so
      // "#ff8000" becomes 255, 128, 0 and keeps alpha 255.
      for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
        unsigned v = 0;
        auto [end, ec] = std::from_chars(text.data() + 1 + i * 2, text.data() + 3 + i * 2, v, 16);
        // from_chars stops at the first character that is not a hex digit and still reports
        // success: "1g" yields 1. Comparing the end pointer makes sure both digits were used.
        if (ec != std::errc() || end != text.data() + 3 + i * 2) {
          return std::unexpected(fmt::format("invalid colour {}", text));
        }
        parts[i] = static_cast<std::uint8_t>(v);
      }
      return Rgba{parts[0], parts[1], parts[2], parts[3]};
    }
  }
  return std::unexpected(std::string("expected \"#rrggbb\", \"#rrggbbaa\" or [r, g, b, a]"));
}

}  // namespace

// The helper lambdas capture by reference and are used only during this call. The handlers they
// register outlive it, so those capture the window pointer and the callback by value.
void register_window_facility(PluginRegistry& registry, const PluginServices& services) {
  auto window = services.window;

  // Queries: one snapshot of the window, one field of it.
  auto query = [&](const std::string& name, std::function<Json(const WindowFacts&)> pick) {
    registry.add("window", name, [window, pick](const CommandCall& call) {
      if (auto labelled = check_label(call); !labelled) return plugin_failure(labelled.error());
      // Read anew on every call, so the answer reflects the state at that moment. If the snapshot
      // fails, so does the query.
      auto facts = window->facts();
      if (!facts) return plugin_failure(facts.error());
      return plugin_ok(pick(*facts));
    });
  };
  query("is_visible", [](const WindowFacts& f) { return f.visible; });
  query("is_maximized", [](const WindowFacts& f) { return f.maximized; });
  query("is_minimized", [](const WindowFacts& f) { return f.minimized; });
  query("is_focused", [](const WindowFacts& f) { return f.focused; });
  query("is_fullscreen", [](const WindowFacts& f) { return f.fullscreen; });
  query("is_decorated", [](const WindowFacts& f) { return f.decorated; });
  query("is_resizable", [](const WindowFacts& f) { return f.resizable; });
  query("is_maximizable", [](const WindowFacts& f) { return f.maximizable; });
  query("is_minimizable", [](const WindowFacts& f) { return f.minimizable; });
  query("is_closable", [](const WindowFacts& f) { return f.closable; });
  query("is_enabled", [](const WindowFacts& f) { return f.enabled; });
  query("is_always_on_top", [](const WindowFacts& f) { return f.always_on_top; });
  query("title", [](const WindowFacts& f) { return f.title; });
  query("scale_factor", [](const WindowFacts& f) { return f.scale_factor; });
  query("inner_size", [](const WindowFacts& f) { return size_json(f.inner_size); });
  query("outer_size", [](const WindowFacts& f) { return size_json(f.outer_size); });
  query("inner_position", [](const WindowFacts& f) { return position_json(f.inner_position); });
  query("outer_position", [](const WindowFacts& f) { return position_json(f.outer_position); });
  query("theme", [](const WindowFacts& f) { return theme_text(f.theme); });
  query("cursor_position", [](const WindowFacts& f) { return position_json(f.cursor_position); });
  // The callback ignores the snapshot, but the command still goes through the label check and
  // still fails if no snapshot can be taken.
  query("get_all_windows", [](const WindowFacts&) { return Json::array({"main"}); });
  // Monitors are not described: a single one is answered as null and the list as an empty array,
  // both successes.
  query("current_monitor", [](const WindowFacts&) { return Json(nullptr); });
  query("primary_monitor", [](const WindowFacts&) { return Json(nullptr); });
  query("monitor_from_point", [](const WindowFacts&) { return Json(nullptr); });
  query("available_monitors", [](const WindowFacts&) { return Json::array(); });
  // Registered so that the page gets a specific failure; an unregistered key would make
  // PluginRouter::route return false.
  for (const char* mobile_only : {"activity_name", "scene_identifier"}) {
    registry.add("window", mobile_only, [](const CommandCall& call) {
      // The router has already shortened call.name, so the text begins with "activity_name",
      // without the "plugin:window|" prefix.
      return plugin_failure(fmt::format("{} is not supported on this platform", call.name));
    });
  }

  // The controller is passed in at call time, so the callbacks below need no captures.
  auto action = [&](const std::string& name, std::function<std::expected<void, std::string>(WindowController&)> act) {
    registry.add("window", name, [window, act](const CommandCall& call) {
      if (auto labelled = check_label(call); !labelled) return plugin_failure(labelled.error());
      return done(act(*window));
    });
  };
  action("show", [](WindowController& w) { return w.show(); });
  action("hide", [](WindowController& w) { return w.hide(); });
  action("close", [](WindowController& w) { return w.close(); });
  action("minimize", [](WindowController& w) { return w.minimize(); });
  action("toggle_maximize", [](WindowController& w) { return w.toggle_maximize(); });
  action("set_focus", [](WindowController& w) { return w.set_focus(); });
  action("start_dragging", [](WindowController& w) { return w.start_dragging(); });
  // The title bar's double click: toggles only a window that may be resized.
  action("internal_toggle_maximize", [](WindowController& w) -> std::expected<void, std::string> {
    auto facts = w.facts();
    if (!facts) return std::unexpected(facts.error());
    // A fixed-size window is left as it is and the call still succeeds, so a double click there is
    // no error for the page.
    if (!facts->resizable || !facts->maximizable) return {};
    return w.toggle_maximize();
  });

  registry.add("window", "set_theme", [window](const CommandCall& call) {
    if (auto labelled = check_label(call); !labelled) return plugin_failure(labelled.error());
    BREVO_PLUGIN_READ(value, optional_arg<std::string>(call, "value"));
    // Stays empty if the value is missing or null, and goes to the controller that way, as a
    // request for no particular theme.
    std::optional<WindowTheme> theme;
    if (value) {
      // The match is exact: "Dark" is refused before the controller is called.
      if (*value == "light")
        theme = WindowTheme::Light;
      else if (*value == "dark")
        theme = WindowTheme::Dark;
      else
        return plugin_failure(
            invalid_arg(call, "value", fmt::format("unknown variant `{}`, expected `light` or `dark`", *value)));
    }
    return done(window->set_theme(theme));
  });
  registry.add("window", "set_background_color", [window](const CommandCall& call) {
    if (auto labelled = check_label(call); !labelled) return plugin_failure(labelled.error());
    // Read as raw JSON because a colour may be a string or an array; parse_color sorts out which.
    BREVO_PLUGIN_READ(value, optional_arg<nlohmann::json>(call, "value"));
    // Empty means no colour was given. A malformed colour returns below and leaves the current
    // background alone.
    std::optional<Rgba> color;
    if (value) {
      auto parsed = parse_color(*value);
      if (!parsed) return plugin_failure(invalid_arg(call, "value", parsed.error()));
      color = *parsed;
    }
    return done(window->set_background_color(color));
  });
}

}  // namespace brevo::shell
