// The one definition of a transcript paragraph: consecutive segments of one speaker merged into
// readable blocks. The transcript view, its editing and the txt/docx exports all build on it, so
// offsets computed here are the offsets the user edits. Offsets count UTF-16 code units.

/** The fields of a stored segment that the merge reads. */
export interface ParagraphSegment {
  id: string;
  start_ms: number;
  end_ms: number;
  speaker: number | null;
  speaker_name: string | null;
  text: string;
}

export interface TranscriptParagraph {
  start_ms: number;
  end_ms: number;
  speaker: number | null;
  speaker_name: string | null;
  text: string;
  sourceSegmentIds: string[];
  /** Where each segment's text begins inside `text`. */
  segmentStarts: number[];
}

const MAX_GAP_MS = 5000;
const WEIGHT_CAP = 300;
const LONG_PARAGRAPH = 150;
const MIN_SENTENCE_PAUSE_MS = 300;

const WHITE_SPACE = /\p{White_Space}/u;
const BLANK = /^\p{White_Space}*$/u;
// Every one of these is a single UTF-16 code unit.
const SENTENCE_TERMINATORS = "。？！?!.";
const CLOSER = /[\p{Pe}\p{Pf}"']/u;

function is_wide(cp: number): boolean {
  return (
    (cp >= 0x1100 && cp <= 0x11ff) ||
    (cp >= 0x2e80 && cp <= 0x9fff) ||
    (cp >= 0xac00 && cp <= 0xd7af) ||
    (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0xff00 && cp <= 0xffef) ||
    (cp >= 0x20000 && cp <= 0x2ffff)
  );
}

// Scripts written without spaces between words; Hangul is not one of them.
function joins_without_space(cp: number): boolean {
  return (
    (cp >= 0x2e80 && cp <= 0x9fff) ||
    (cp >= 0xf900 && cp <= 0xfaff) ||
    (cp >= 0xff00 && cp <= 0xffef) ||
    (cp >= 0x20000 && cp <= 0x2ffff)
  );
}

/** Reading weight: 1 per wide (CJK, Hangul, full-width) code point, 0.5 for any other. */
export function paragraph_weight(text: string): number {
  // Code units rather than the string iterator: a long transcript weighs every segment as it
  // opens, before the optimising compiler has seen this loop.
  let weight = 0;
  for (let i = 0; i < text.length; i += 1) {
    const cp = text.codePointAt(i)!;
    if (cp > 0xffff) i += 1; // the pair's low half
    weight += cp < 0x1100 ? 0.5 : is_wide(cp) ? 1 : 0.5;
  }
  return weight;
}

function last_char(text: string): string {
  if (text === "") return "";
  const last = text.codePointAt(text.length - 1)!;
  // A trailing low surrogate belongs to the pair before it.
  return last >= 0xdc00 && last <= 0xdfff && text.length >= 2
    ? String.fromCodePoint(text.codePointAt(text.length - 2)!)
    : text[text.length - 1];
}

function needs_no_space(ch: string): boolean {
  return ch === "" || WHITE_SPACE.test(ch) || joins_without_space(ch.codePointAt(0)!);
}

/** One space between two texts, or nothing beside white space and CJK text. */
export function paragraph_joiner(before: string, after: string): string {
  const first = after === "" ? "" : String.fromCodePoint(after.codePointAt(0)!);
  return needs_no_space(last_char(before)) || needs_no_space(first) ? "" : " ";
}

/** Whether the text ends a sentence: a terminator, then only closing marks and white space. */
export function ends_with_sentence_end(text: string): boolean {
  // Read from the end: the paragraph asked about grows to hundreds of characters, segment by segment.
  let i = text.length - 1;
  while (i >= 0 && WHITE_SPACE.test(text[i])) i -= 1;
  while (i >= 0 && CLOSER.test(text[i])) i -= 1;
  return i >= 0 && SENTENCE_TERMINATORS.includes(text[i]);
}

const same_speaker = (a: number | null | undefined, b: number | null | undefined) => (a ?? null) === (b ?? null);
const same_name = (a: string | null | undefined, b: string | null | undefined) => (a ?? null) === (b ?? null);

/** `weight` is the paragraph's own weight, when the caller keeps it as the paragraph grows. */
export function can_extend_paragraph(
  paragraph: TranscriptParagraph,
  segment: ParagraphSegment,
  speaker: number | null,
  weight?: number,
): boolean {
  if (!same_speaker(paragraph.speaker, speaker) || !same_name(paragraph.speaker_name, segment.speaker_name)) {
    return false;
  }
  const gap = Math.max(0, segment.start_ms - paragraph.end_ms);
  if (gap > MAX_GAP_MS) return false;
  const w = weight ?? paragraph_weight(paragraph.text);
  const threshold = w >= LONG_PARAGRAPH ? 0 : Math.max(MIN_SENTENCE_PAUSE_MS, MAX_GAP_MS * (1 - w / LONG_PARAGRAPH));
  if (ends_with_sentence_end(paragraph.text) && gap >= threshold) return false;
  return w + paragraph_weight(segment.text) <= WEIGHT_CAP;
}

export function build_export_paragraphs(segments: readonly ParagraphSegment[]): TranscriptParagraph[] {
  const paragraphs: TranscriptParagraph[] = [];
  // The last paragraph's weight, kept as it grows rather than counted again for every segment.
  let weight = 0;
  for (const segment of segments) {
    if (BLANK.test(segment.text)) continue;
    const speaker = segment.speaker ?? null;
    const last = paragraphs[paragraphs.length - 1];
    if (last === undefined || !can_extend_paragraph(last, segment, speaker, weight)) {
      weight = paragraph_weight(segment.text);
      paragraphs.push({
        start_ms: segment.start_ms,
        end_ms: segment.end_ms,
        speaker,
        speaker_name: segment.speaker_name ?? null,
        text: segment.text,
        sourceSegmentIds: [segment.id],
        segmentStarts: [0],
      });
      continue;
    }
    last.end_ms = Math.max(last.end_ms, segment.end_ms);
    const joiner = paragraph_joiner(last.text, segment.text);
    weight += paragraph_weight(joiner) + paragraph_weight(segment.text);
    last.text += joiner;
    last.segmentStarts.push(last.text.length);
    last.text += segment.text;
    last.sourceSegmentIds.push(segment.id);
  }
  return paragraphs;
}

/** Index of the last paragraph starting at or before `ms`; null before the first one. */
export function paragraph_at_time(paragraphs: readonly TranscriptParagraph[], ms: number): number | null {
  let lo = 0;
  let hi = paragraphs.length - 1;
  let found: number | null = null;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (paragraphs[mid].start_ms <= ms) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}
