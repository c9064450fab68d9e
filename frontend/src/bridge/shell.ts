// Whether the page runs inside the desktop shell (served by the back end), as opposed to a plain
// browser preview on the Vite development server. The packaged page is always served by the back end.
let override: boolean | undefined;

export function is_in_shell(): boolean {
  if (override !== undefined) return override;
  if (import.meta.env.DEV) return import.meta.env.VITE_SHELL === "1";
  return true;
}

/** Tests switch the shell mode explicitly; `undefined` restores detection. */
export function set_in_shell_for_tests(value: boolean | undefined): void {
  override = value;
}

// Whether the page runs in the program's own desktop window, which marks itself before any page
// script runs. A browser pointed at a headless back end is served by the shell but has no window,
// and so no tray to label.
let desktop_override: boolean | undefined;

export function is_in_desktop_window(): boolean {
  if (desktop_override !== undefined) return desktop_override;
  return (globalThis as { __BREVOSCRIBE_DESKTOP__?: unknown }).__BREVOSCRIBE_DESKTOP__ === true;
}

/** Tests switch the desktop-window mode explicitly; `undefined` restores detection. */
export function set_in_desktop_window_for_tests(value: boolean | undefined): void {
  desktop_override = value;
}
