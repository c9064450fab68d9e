import { useEffect } from "react";
import { create } from "zustand";
import { call_command } from "../bridge/commands";
import { error_message_of } from "../bridge/errors";
import { log_ui } from "../bridge/log";
import { current_host } from "../platform/host";
import { windowFacility } from "../bridge/facilities";

export type ThemePreference = "system" | "light" | "dark";
export type ResolvedTheme = "light" | "dark";

interface ThemeState {
  preference: ThemePreference;
  resolvedTheme: ResolvedTheme;
  ready: boolean;
  saving: boolean;
}

export const useThemeStore = create<ThemeState>(() => ({
  preference: "system",
  resolvedTheme: "light",
  ready: false,
  saving: false,
}));

const DARK_QUERY = "(prefers-color-scheme: dark)";

function system_prefers_dark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

function is_preference(value: unknown): value is ThemePreference {
  return value === "system" || value === "light" || value === "dark";
}

export function apply_resolved_theme(): ResolvedTheme {
  const { preference } = useThemeStore.getState();
  const resolved: ResolvedTheme = preference === "system" ? (system_prefers_dark() ? "dark" : "light") : preference;
  document.documentElement.setAttribute("data-theme", resolved);
  useThemeStore.setState({ resolvedTheme: resolved });
  return resolved;
}

/** "240 242 244" → [240, 242, 244]; anything else → null. */
export function parse_channels(value: string): [number, number, number] | null {
  const parts = value
    .trim()
    .split(/[\s,]+/)
    .map(Number);
  if (parts.length < 3 || parts.slice(0, 3).some((n) => !Number.isFinite(n))) return null;
  return [parts[0], parts[1], parts[2]];
}

export async function sync_window_background(): Promise<void> {
  const theme = apply_resolved_theme();
  if (!current_host().hasBackend) return;
  try {
    const raw = getComputedStyle(document.documentElement).getPropertyValue("--color-canvas");
    const rgb = parse_channels(raw);
    if (!rgb) throw new Error(`unreadable canvas colour ${raw}`);
    await windowFacility.setBackgroundColor(rgb);
  } catch (error) {
    log_ui("warn", "[app][ui] window_background_sync_failed", { theme, error: error_message_of(error) });
  }
}

export async function apply_theme(): Promise<void> {
  apply_resolved_theme();
  if (current_host().hasBackend) {
    const { preference } = useThemeStore.getState();
    try {
      await windowFacility.setTheme(preference === "system" ? null : preference);
    } catch (error) {
      log_ui("warn", "[app][ui] window_theme_sync_failed", { error: error_message_of(error) });
    }
  }
  await sync_window_background();
}

let loading: Promise<void> | null = null;

async function load_once(): Promise<void> {
  if (current_host().hasBackend) {
    try {
      const stored = await call_command("get_ui_theme");
      if (is_preference(stored)) useThemeStore.setState({ preference: stored });
    } catch (error) {
      log_ui("warn", "[settings][ui] ui_theme_read_failed", { error: error_message_of(error) });
    }
  }
  await apply_theme();
  // Ready even after a failed read, so the window is always shown.
  useThemeStore.setState({ ready: true });
}

/** Runs once per page life; concurrent callers share the first run. */
export function load_theme(): Promise<void> {
  loading ??= load_once();
  return loading;
}

/** Stores a new preference and applies what the back end stored; failures go to the caller. */
export async function change_theme(preference: ThemePreference): Promise<void> {
  const state = useThemeStore.getState();
  if (!current_host().hasBackend || !state.ready || state.saving) return;
  useThemeStore.setState({ saving: true });
  try {
    const stored = await call_command("set_ui_theme", { uiTheme: preference });
    useThemeStore.setState({ preference: is_preference(stored) ? stored : preference });
    await apply_theme();
  } finally {
    useThemeStore.setState({ saving: false });
  }
}

/** Mounted by the desktop layout: follows the system scheme and loads the stored theme once. */
export function useThemeSync(): boolean {
  const ready = useThemeStore((s) => s.ready);
  useEffect(() => {
    const query = typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
    const onChange = () => {
      if (useThemeStore.getState().preference !== "system") return;
      apply_resolved_theme();
      void sync_window_background();
    };
    query?.addEventListener("change", onChange);
    apply_resolved_theme();
    void load_theme();
    return () => query?.removeEventListener("change", onChange);
  }, []);
  return ready;
}

export function reset_theme_for_tests(): void {
  loading = null;
  useThemeStore.setState({ preference: "system", resolvedTheme: "light", ready: false, saving: false });
}
