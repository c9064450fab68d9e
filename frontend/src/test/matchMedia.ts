import { vi } from "vitest";

/** A controllable prefers-color-scheme media query. */
export function install_color_scheme(dark: boolean) {
  const listeners = new Set<(e: MediaQueryListEvent) => void>();
  const query = {
    matches: dark,
    media: "(prefers-color-scheme: dark)",
    addEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.add(l),
    removeEventListener: (_: string, l: (e: MediaQueryListEvent) => void) => listeners.delete(l),
  };
  vi.stubGlobal(
    "matchMedia",
    vi.fn(() => query),
  );
  return {
    set(next: boolean) {
      query.matches = next;
      for (const l of [...listeners]) l({ matches: next } as MediaQueryListEvent);
    },
    listenerCount: () => listeners.size,
  };
}

/** The canvas token as the real style sheet defines it, for both themes. */
export function install_canvas_tokens(): void {
  const style = document.createElement("style");
  style.textContent = `:root { --color-canvas: 240 242 244; } :root[data-theme="dark"] { --color-canvas: 21 23 25; }`;
  document.head.appendChild(style);
}
