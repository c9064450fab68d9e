// The window shell's own facilities, reached through the bridge under "plugin:<facility>|<command>".
// Argument shapes live here only, so they can follow the shell in one place.
import { call_command } from "./commands";

export const MAIN_WINDOW = "main";

export type NativeTheme = "light" | "dark" | null;

export const windowFacility = {
  show: () => call_command("plugin:window|show", { label: MAIN_WINDOW }),
  setFocus: () => call_command("plugin:window|set_focus", { label: MAIN_WINDOW }),
  hide: () => call_command("plugin:window|hide", { label: MAIN_WINDOW }),
  minimize: () => call_command("plugin:window|minimize", { label: MAIN_WINDOW }),
  toggleMaximize: () => call_command("plugin:window|toggle_maximize", { label: MAIN_WINDOW }),
  isMaximized: () => call_command("plugin:window|is_maximized", { label: MAIN_WINDOW }),
  startDragging: () => call_command("plugin:window|start_dragging", { label: MAIN_WINDOW }),
  internalToggleMaximize: () => call_command("plugin:window|internal_toggle_maximize", { label: MAIN_WINDOW }),
  /** null lets the native window follow the system theme. */
  setTheme: (theme: NativeTheme) => call_command("plugin:window|set_theme", { label: MAIN_WINDOW, value: theme }),
  setBackgroundColor: (rgb: [number, number, number]) =>
    call_command("plugin:window|set_background_color", { label: MAIN_WINDOW, value: rgb }),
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

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  filters?: DialogFilter[];
  /** A folder pick, starting in `defaultPath` when given. */
  directory?: boolean;
  defaultPath?: string;
}

export const dialogFacility = {
  /** The chosen paths; an empty list when the dialog was cancelled. */
  open: async (options: OpenDialogOptions): Promise<string[]> => {
    const picked = await call_command("plugin:dialog|open", { ...options });
    if (picked === null || picked === undefined) return [];
    return Array.isArray(picked) ? picked : [picked];
  },
  save: (options: SaveDialogOptions) => call_command("plugin:dialog|save", { ...options }),
  /** Answers the label of the pressed button. */
  message: (message: string, options: MessageDialogOptions) =>
    call_command("plugin:dialog|message", {
      message,
      title: options.title,
      kind: options.kind,
      okLabel: options.okLabel,
      cancelLabel: options.cancelLabel,
    }),
};

export const clipboardFacility = {
  writeText: (text: string) => call_command("plugin:clipboard-manager|write_text", { text }),
};

export const openerFacility = {
  openUrl: (url: string) => call_command("plugin:opener|open_url", { url }),
};

export const osFacility = {
  locale: () => call_command("plugin:os|locale"),
};

export const appFacility = {
  version: () => call_command("plugin:app|version"),
};

export const processFacility = {
  exit: (code = 0) => call_command("plugin:process|exit", { code }),
  restart: () => call_command("plugin:process|restart"),
};

export const updaterFacility = {
  check: () => call_command("plugin:updater|check"),
  downloadAndInstall: (rid: number, restartWhenIdle: boolean) =>
    call_command("plugin:updater|download_and_install", { rid, restartWhenIdle }),
  close: (rid: number) => call_command("plugin:resources|close", { rid }),
};
