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
 * Maps replacements of paragraph ranges (ascending, not overlapping, each by its own `text` when
 * it has one, else by `replacement`) onto
 * the segments they fall in. Offsets are those of the paragraph text on screen, so the stored
 * segment lengths decide where each segment ends even after an earlier range changed it.
 */
export function map_range_edits_to_segments(
  segments: readonly ParagraphSegment[],
  paragraphs: readonly TranscriptParagraph[],
  ranges: readonly (TextRange & { text?: string })[],
  replacement: string,
): SegmentTextEdit[] {
  const stored = new Map<string, string>();
  for (const segment of segments) stored.set(segment.id, segment.text);
  const orig = (id: string) => stored.get(id) ?? "";
  const decided = new Map<string, string>();
  const cur = (id: string) => decided.get(id) ?? orig(id);

  for (let r = ranges.length - 1; r >= 0; r -= 1) {
    const { groupIndex, start, end, text = replacement } = ranges[r];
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

    decided.set(ids[f], prefix + text + (f === x || crosses ? suffix : ""));
    for (let k = f + 1; k <= x; k += 1) decided.set(ids[k], k === x && !crosses ? suffix : "");
  }
  return [...decided].map(([id, text]) => ({ id, text }));
}

/**
 * Like `map_range_edits_to_segments`, for ranges of the paragraphs as shown, where a paragraph may
 * show typed text that is not stored yet (`shown[g].text` differs from `paragraphs[g].text`). The
 * typed change of such a paragraph is saved with the replacements, so that neither undoes the
 * other: a match outside the typed text is replaced where it is stored, and matches that touch
 * the typed text are replaced inside it, as one change. Answers the edits and the indexes of the
 * paragraphs whose typed text they save.
 */
export function map_shown_range_edits(
  segments: readonly ParagraphSegment[],
  paragraphs: readonly TranscriptParagraph[],
  shown: readonly { text: string }[],
  ranges: readonly TextRange[],
  replacement: string,
): { edits: SegmentTextEdit[]; typed: number[] } {
  const stored: (TextRange & { text?: string })[] = [];
  const typed: number[] = [];
  let i = 0;
  while (i < ranges.length) {
    const g = ranges[i].groupIndex;
    let j = i;
    while (j < ranges.length && ranges[j].groupIndex === g) j += 1;
    const own = ranges.slice(i, j);
    i = j;
    const change =
      paragraphs[g] === undefined || shown[g] === undefined ? null : text_edit_range(paragraphs[g].text, shown[g].text);
    if (change === null) {
      stored.push(...own);
      continue;
    }
    typed.push(g);
    // The typed text spans [change.start, typedEnd) of the shown text, [change.start, change.end)
    // of the stored one; after it, shown offsets are `shift` ahead of stored ones.
    const shownText = shown[g].text;
    const typedEnd = change.start + change.text.length;
    const shift = typedEnd - change.end;
    const before = own.filter((m) => m.end < change.start);
    const after = own.filter((m) => m.start > typedEnd);
    const touching = own.filter((m) => m.end >= change.start && m.start <= typedEnd);
    // One change over the typed text and the matches that touch it, written as shown with those
    // matches replaced.
    const from = Math.min(change.start, ...touching.map((m) => m.start));
    const to = Math.max(typedEnd, ...touching.map((m) => m.end));
    let text = shownText.slice(from, to);
    for (let r = touching.length - 1; r >= 0; r -= 1) {
      text = text.slice(0, touching[r].start - from) + replacement + text.slice(touching[r].end - from);
    }
    stored.push(...before);
    stored.push({ groupIndex: g, start: from, end: to - shift, text });
    stored.push(...after.map((m) => ({ ...m, start: m.start - shift, end: m.end - shift })));
  }
  return { edits: map_range_edits_to_segments(segments, paragraphs, stored, replacement), typed };
}
