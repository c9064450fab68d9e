// Turns changes of paragraph text back into new texts of the stored segments. A paragraph is a
// view; only segments are stored, so every edit and every replacement goes through here.
import type { ParagraphSegment, TranscriptParagraph } from "./paragraphs";

export interface SegmentTextEdit {
  id: string;
  text: string;
}

/** A span of one paragraph's text; start = end is an insertion point. */
export interface TextRange {
  groupIndex: number;
  start: number;
  end: number;
}

const is_high_surrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
const is_low_surrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** The smallest span of `before` that, replaced by `text`, gives `after`; null when equal. */
export function text_edit_range(before: string, after: string): { start: number; end: number; text: string } | null {
  if (before === after) return null;
  const limit = Math.min(before.length, after.length);
  let p = 0;
  while (p < limit && before.charCodeAt(p) === after.charCodeAt(p)) p += 1;
  if (p > 0 && is_high_surrogate(before.charCodeAt(p - 1))) p -= 1;
  let q = 0;
  while (
    q < before.length - p &&
    q < after.length - p &&
    before.charCodeAt(before.length - 1 - q) === after.charCodeAt(after.length - 1 - q)
  ) {
    q += 1;
  }
  if (q > 0 && is_low_surrogate(before.charCodeAt(before.length - q))) q -= 1;
  return { start: p, end: before.length - q, text: after.slice(p, after.length - q) };
}

/**
 * Maps replacements of paragraph ranges (ascending, not overlapping, all by `replacement`) onto
 * the segments they fall in. Offsets are those of the paragraph text on screen, so the stored
 * segment lengths decide where each segment ends even after an earlier range changed it.
 */
export function map_range_edits_to_segments(
  segments: readonly ParagraphSegment[],
  paragraphs: readonly TranscriptParagraph[],
  ranges: readonly TextRange[],
  replacement: string,
): SegmentTextEdit[] {
  const stored = new Map<string, string>();
  for (const segment of segments) stored.set(segment.id, segment.text);
  const orig = (id: string) => stored.get(id) ?? "";
  const decided = new Map<string, string>();
  const cur = (id: string) => decided.get(id) ?? orig(id);

  for (let r = ranges.length - 1; r >= 0; r -= 1) {
    const { groupIndex, start, end } = ranges[r];
    const paragraph = paragraphs[groupIndex];
    if (paragraph === undefined) continue;
    const ids = paragraph.sourceSegmentIds;
    const starts = paragraph.segmentStarts;
    const n = ids.length;
    const endOf = (k: number) => starts[k] + orig(ids[k]).length;
    const sep = (k: number) => k + 1 < n && starts[k + 1] > endOf(k);

    let f = 0;
    while (f < n - 1 && !(endOf(f) > start || (endOf(f) === start && (start === end || sep(f))))) f += 1;
    let x = 0;
    while (x < n - 1 && endOf(x) < end) x += 1;

    const prefix = cur(ids[f]).slice(0, Math.max(start - starts[f], 0));
    const suffix = cur(ids[x]).slice(Math.max(end - starts[x], 0));
    let crosses = false;
    for (let k = f; k < x; k += 1) if (sep(k)) crosses = true;

    decided.set(ids[f], prefix + replacement + (f === x || crosses ? suffix : ""));
    for (let k = f + 1; k <= x; k += 1) decided.set(ids[k], k === x && !crosses ? suffix : "");
  }
  return [...decided].map(([id, text]) => ({ id, text }));
}
