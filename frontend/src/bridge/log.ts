import { call_command } from "./commands";
import { current_host } from "../platform/host";

export type LogLevel = "info" | "warn" | "error";
export type LogFields = Record<string, unknown>;

// Levels as the shell's log facility numbers them (trace 1 … error 5).
const LEVEL_NUMBER: Record<LogLevel, number> = { info: 3, warn: 4, error: 5 };

function field_value(value: unknown): string {
  if (value === null) return "null";
  let text: string;
  if (typeof value === "object") {
    try {
      text = value instanceof Error ? value.message : JSON.stringify(value);
    } catch {
      text = String(value);
    }
  } else {
    text = String(value);
  }
  return text.replace(/\s+/g, "_");
}

/** "[tag][ui] event key=value …", undefined fields left out, white-space runs in values as "_". */
export function build_log_line(event: string, fields?: LogFields): string {
  const pairs: string[] = [];
  for (const [key, value] of Object.entries(fields ?? {})) {
    if (value === undefined) continue;
    pairs.push(`${key}=${field_value(value)}`);
  }
  return pairs.length > 0 ? `${event} ${pairs.join(" ")}` : event;
}

/** Writes one front-end line into the application log; never throws. */
export function log_ui(level: LogLevel, event: string, fields?: LogFields): void {
  if (!current_host().hasBackend) return;
  try {
    call_command("plugin:log|log", { level: LEVEL_NUMBER[level], message: build_log_line(event, fields) }).catch(
      () => undefined,
    );
  } catch {
    // The log must never break the caller.
  }
}
