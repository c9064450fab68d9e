// The window shell's own facilities, reached through the bridge under "plugin:<facility>|<command>".
// Argument shapes live here only, so they can follow the shell in one place.
import { invoke_command } from "./invoke";

export const MAIN_WINDOW = "main";

export type NativeTheme = "light" | "dark" | null;

export const windowFacility = {
  show: () => invoke_command<null>("plugin:window|show", { label: MAIN_WINDOW }),
  setFocus: () => invoke_command<null>("plugin:window|set_focus", { label: MAIN_WINDOW }),
  hide: () => invoke_command<null>("plugin:window|hide", { label: MAIN_WINDOW }),
  minimize: () => invoke_command<null>("plugin:window|minimize", { label: MAIN_WINDOW }),
  toggleMaximize: () => invoke_command<null>("plugin:window|toggle_maximize", { label: MAIN_WINDOW }),
  isMaximized: () => invoke_command<boolean>("plugin:window|is_maximized", { label: MAIN_WINDOW }),
  startDragging: () => invoke_command<null>("plugin:window|start_dragging", { label: MAIN_WINDOW }),
  internalToggleMaximize: () => invoke_command<null>("plugin:window|internal_toggle_maximize", { label: MAIN_WINDOW }),
  /** null lets the native window follow the system theme. */
  setTheme: (theme: NativeTheme) => invoke_command<null>("plugin:window|set_theme", { label: MAIN_WINDOW, value: theme }),
  setBackgroundColor: (rgb: [number, number, number]) =>
    invoke_command<null>("plugin:window|set_background_color", { label: MAIN_WINDOW, value: rgb }),
};

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

export const dialogFacility = {
  save: (options: SaveDialogOptions) => invoke_command<string | null>("plugin:dialog|save", { ...options }),
  /** Answers the label of the pressed button. */
  message: (message: string, options: MessageDialogOptions) =>
    invoke_command<string>("plugin:dialog|message", {
      message,
      title: options.title,
      kind: options.kind,
      okLabel: options.okLabel,
      cancelLabel: options.cancelLabel,
    }),
};

export const clipboardFacility = {
  writeText: (text: string) => invoke_command<null>("plugin:clipboard-manager|write_text", { text }),
};

export const openerFacility = {
  openUrl: (url: string) => invoke_command<null>("plugin:opener|open_url", { url }),
};

export const osFacility = {
  locale: () => invoke_command<string | null>("plugin:os|locale"),
};

export const appFacility = {
  version: () => invoke_command<string>("plugin:app|version"),
};

export const processFacility = {
  exit: (code = 0) => invoke_command<null>("plugin:process|exit", { code }),
};
