import { current_host } from "./host";

type Marked = { __BREVOSCRIBE_DESKTOP__?: unknown };

afterEach(() => {
  vi.unstubAllEnvs();
  delete (globalThis as Marked).__BREVOSCRIBE_DESKTOP__;
});

describe("current_host", () => {
  // Tests run as the development server does; VITE_SHELL=1 is the page against a back end.
  it.each([
    ["preview without a back end, marker or not", undefined, true, "preview", false, false],
    ["a browser against a back end", "1", false, "browser", true, false],
    ["the desktop window", "1", true, "desktop", true, true],
  ])("%s", (_name, shell, marked, kind, hasBackend, hasDesktopWindow) => {
    if (shell !== undefined) vi.stubEnv("VITE_SHELL", shell);
    if (marked) (globalThis as Marked).__BREVOSCRIBE_DESKTOP__ = true;
    expect(current_host()).toEqual({ kind, hasBackend, hasDesktopWindow });
  });
});
