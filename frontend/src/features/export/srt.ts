// SubRip subtitles: one cue per segment, CR LF line ends, a byte order mark in front.
import type { ParagraphSegment } from "../editing/paragraphs";

const BOM = "\ufeff";
const CRLF = "\r\n";

/** Trims at both ends and makes every line break CR LF. */
export function normalise_line_breaks(text: string): string {
  return text.trim().replace(/\r\n|\r|\n/g, CRLF);
}

const pad = (value: number, digits: number) => String(value).padStart(digits, "0");

/** HH:MM:SS,mmm; negative times are 0, a hundred hours or more get more hour digits. */
export function srt_timestamp(ms: number): string {
  const t = Math.max(0, Math.floor(ms));
  const hours = Math.floor(t / 3_600_000);
  const minutes = Math.floor((t % 3_600_000) / 60_000);
  const seconds = Math.floor((t % 60_000) / 1000);
  return `${pad(hours, 2)}:${pad(minutes, 2)}:${pad(seconds, 2)},${pad(t % 1000, 3)}`;
}

export function render_srt(segments: readonly ParagraphSegment[]): string {
  const cues: string[] = [];
  for (const segment of segments) {
    const text = normalise_line_breaks(segment.text);
    if (text === "") continue;
    const times = `${srt_timestamp(segment.start_ms)} --> ${srt_timestamp(segment.end_ms)}`;
    cues.push([String(cues.length + 1), times, text].join(CRLF));
  }
  if (cues.length === 0) return "";
  return BOM + cues.join(CRLF + CRLF) + CRLF + CRLF;
}
