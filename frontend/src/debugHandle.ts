import { call_command } from "./bridge/commands";
import { invoke_command } from "./bridge/invoke";
import { command_error_text, to_app_command_error } from "./bridge/errors";
import { listen_event } from "./bridge/events";
import { log_ui } from "./bridge/log";
import { apply_ui_locale, current_ui_locale } from "./i18n";
import { change_theme, useThemeStore } from "./stores/theme";
import { toast } from "./stores/toast";
import { export_logs_to_file } from "./lib/exportLogs";

declare global {
  interface Window {
    __brevoscribe?: Record<string, unknown>;
  }
}

/**
 * A console handle for diagnosing the page (and for the end-to-end suite). It grants nothing that a
 * script in the page could not already do through the same-origin bridge.
 */
export function install_console_handle(): void {
  window.__brevoscribe = {
    call_command,
    // The bare transport, for probing names the page does not know (refusals, unknown commands).
    invoke_command,
    listen_event,
    log_ui,
    command_error_text,
    to_app_command_error,
    apply_ui_locale,
    current_ui_locale,
    change_theme,
    theme: () => useThemeStore.getState(),
    toast,
    export_logs_to_file,
  };
}
