export const NAMESPACES = [
  "account",
  "common",
  "dictionary",
  "errors",
  "history",
  "ai",
  "byok",
  "mcp",
  "recording",
  "settings",
  "tasks",
  "transcription",
  "update",
] as const;

export type Namespace = (typeof NAMESPACES)[number];

/** One locale's translation table: namespace → key (dotted path) → text. */
export type LocaleTable = Record<Namespace, Record<string, string>>;
