// Speaker labels, colours and clocks of the transcript view, shared with the copy text and the
// AI panel.
import type { ParagraphSegment, TranscriptParagraph } from "../editing/paragraphs";

type Speaking = { speaker: number | null; speaker_name: string | null };

export type NumberLabel = (speaker: number) => string;

/** One translation per speaker number: a long transcript asks for the same few labels thousands of times. */
export function cached_number_label(label: NumberLabel): NumberLabel {
  const cache = new Map<number, string>();
  return (n) => {
    let text = cache.get(n);
    if (text === undefined) {
      text = label(n);
      cache.set(n, text);
    }
    return text;
  };
}

/** The speaker's name, else its numbered label. */
export function speaker_label(x: Speaking, number_label: NumberLabel): string {
  return x.speaker_name ?? number_label(x.speaker ?? 0);
}

// Palette entries, as CSS colours that follow the light and dark theme tokens.
export const SPEAKER_PALETTE = [
  "rgb(var(--color-blue-600))",
  "rgb(var(--color-speaker-orange))",
  "rgb(var(--color-speaker-emerald))",
  "rgb(var(--color-speaker-violet))",
  "rgb(var(--color-speaker-rose))",
  "rgb(var(--color-speaker-cyan))",
  "rgb(var(--color-amber-700))",
  "rgb(var(--color-speaker-fuchsia))",
] as const;

/** Colours by label in order of first appearance: two speakers given one name share a colour. */
export function speaker_color_map(
  segments: readonly ParagraphSegment[],
  number_label: NumberLabel,
): Map<string, string> {
  const map = new Map<string, string>();
  for (const segment of segments) {
    if (segment.speaker === null || segment.speaker === undefined) continue;
    const label = segment.speaker_name ?? number_label(segment.speaker);
    // A label already coloured needs no look at the text: most segments of a long transcript.
    if (!map.has(label) && segment.text.trim() !== "")
      map.set(label, SPEAKER_PALETTE[map.size % SPEAKER_PALETTE.length]);
  }
  return map;
}

const two = (n: number) => String(n).padStart(2, "0");

export function format_clock(ms: number, with_hours: boolean): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  const parts = [Math.floor(s / 60) % 60, s % 60];
  if (with_hours) parts.unshift(Math.floor(s / 3600));
  return parts.map(two).join(":");
}

export const same_voice = (a: Speaking, b: Speaking) =>
  (a.speaker ?? null) === (b.speaker ?? null) && (a.speaker_name ?? null) === (b.speaker_name ?? null);

/** The segments of the run of paragraphs of one voice starting at `index`. */
export function speaker_run_segment_ids(paragraphs: readonly TranscriptParagraph[], index: number): string[] {
  const ids: string[] = [];
  for (let i = index; i < paragraphs.length && same_voice(paragraphs[i], paragraphs[index]); i += 1) {
    ids.push(...paragraphs[i].sourceSegmentIds);
  }
  return ids;
}

export const shows_hours = (paragraphs: readonly TranscriptParagraph[]) =>
  paragraphs.length > 0 && paragraphs[paragraphs.length - 1].end_ms >= 3_600_000;

/** The text the copy button puts on the clipboard: clock, label, line feed, text per paragraph. */
export function copy_transcript_text(paragraphs: readonly TranscriptParagraph[], number_label: NumberLabel): string {
  const hours = shows_hours(paragraphs);
  return paragraphs
    .map((p) => {
      const head =
        `[${format_clock(p.start_ms, hours)}]` + (p.speaker !== null ? ` ${speaker_label(p, number_label)}` : "");
      return `${head}\n${p.text}`;
    })
    .join("\n\n");
}
