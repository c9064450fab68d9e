/** The last line of the reasoning text, cut to its last 60 characters. */
export function thinking_preview(text: string): string {
  const trimmed = text.trimEnd();
  const line = trimmed.slice(trimmed.lastIndexOf("\n") + 1);
  const chars = [...line];
  return chars.length > 60 ? `…${chars.slice(-60).join("")}` : line;
}
