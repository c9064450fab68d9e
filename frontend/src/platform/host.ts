// Where the page runs, decided in this one module. Three hosts:
// - "desktop": the program's own window. It marks itself before any page script runs, and owns
//   the native window and the tray.
// - "browser": a browser pointed at a headless back end. Commands reach the back end, but there is
//   no desktop window and so no tray to label.
// - "preview": the Vite development server without a back end (VITE_SHELL unset): nothing to call.
// The packaged page is always served by the back end.
export type HostKind = "desktop" | "browser" | "preview";

export interface Host {
  readonly kind: HostKind;
  /** Commands reach a back end. */
  readonly hasBackend: boolean;
  /** The program's own desktop window, with its tray. */
  readonly hasDesktopWindow: boolean;
}

const HOSTS: Record<HostKind, Host> = {
  desktop: { kind: "desktop", hasBackend: true, hasDesktopWindow: true },
  browser: { kind: "browser", hasBackend: true, hasDesktopWindow: false },
  preview: { kind: "preview", hasBackend: false, hasDesktopWindow: false },
};

let override: HostKind | undefined;

function detect(): HostKind {
  if (import.meta.env.DEV && import.meta.env.VITE_SHELL !== "1") return "preview";
  if ((globalThis as { __BREVOSCRIBE_DESKTOP__?: unknown }).__BREVOSCRIBE_DESKTOP__ === true) return "desktop";
  return "browser";
}

export function current_host(): Host {
  return HOSTS[override ?? detect()];
}

/** Tests pick the host explicitly; `undefined` restores detection. */
export function set_host_for_tests(kind: HostKind | undefined): void {
  override = kind;
}
