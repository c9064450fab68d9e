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
