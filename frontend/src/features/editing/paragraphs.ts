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
// Code units below the first wide block: each is a code point of its own, weighing 0.5.
const NARROW = /^[^\u1100-\uffff]*$/;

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
  // Code units rather than the string iterator or codePointAt: a long transcript weighs every
  // segment as it opens, before the optimising compiler has seen this loop.
  // Text without wide characters, most of it in many languages, is weighed by the regular
  // expression engine's compiled code rather than a loop the interpreter runs.
  if (NARROW.test(text)) return text.length * 0.5;
  let weight = 0;
  const n = text.length;
  for (let i = 0; i < n; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit < 0x1100) {
      weight += 0.5;
      continue;
    }
    let cp = unit;
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < n) {
      const low = text.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        cp = ((unit - 0xd800) << 10) + (low - 0xdc00) + 0x10000;
        i += 1;
      }
    }
    weight += is_wide(cp) ? 1 : 0.5;
  }
  return weight;
}

// ASCII first: the property escapes are slow for the common case, and every segment asks.
function is_white_space(ch: string): boolean {
  const unit = ch.charCodeAt(0);
  return unit < 0x80 ? unit === 0x20 || (unit >= 0x09 && unit <= 0x0d) : WHITE_SPACE.test(ch);
}

function is_closer(ch: string): boolean {
  const unit = ch.charCodeAt(0);
  return unit < 0x80 ? ")]}\"'".includes(ch) : CLOSER.test(ch);
}

function is_blank(text: string): boolean {
  const unit = text.charCodeAt(0);
  // A visible ASCII character first: not blank, without the full test.
  if (unit > 0x20 && unit < 0x7f) return false;
  return BLANK.test(text);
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
  return ch === "" || is_white_space(ch) || joins_without_space(ch.codePointAt(0)!);
}

/** One space between two texts, or nothing beside white space and CJK text. */
export function paragraph_joiner(before: string, after: string): string {
  const first = after === "" ? "" : String.fromCodePoint(after.codePointAt(0)!);
  return needs_no_space(last_char(before)) || needs_no_space(first) ? "" : " ";
}

/** Whether the text ends a sentence: a terminator, then only closing marks and white space. */
export function ends_with_sentence_end(text: string): boolean {
  return own_sentence_end(text) === true;
}

// Whether the text ends a sentence, or null when it is only closing marks and white space after
// some text of its own, and the text before it decides. Read from the end: a paragraph grows to
// hundreds of characters.
function own_sentence_end(text: string): boolean | null {
  let i = text.length - 1;
  while (i >= 0 && is_white_space(text[i])) i -= 1;
  while (i >= 0 && is_closer(text[i])) i -= 1;
  return i < 0 ? null : SENTENCE_TERMINATORS.includes(text[i]);
}

const same_speaker = (a: number | null | undefined, b: number | null | undefined) => (a ?? null) === (b ?? null);
const same_name = (a: string | null | undefined, b: string | null | undefined) => (a ?? null) === (b ?? null);

/** Whether a paragraph of this weight, ending a sentence or not, takes the segment. */
function extends_paragraph(
  paragraph: TranscriptParagraph,
  segment: ParagraphSegment,
  speaker: number | null,
  weight: number,
  endsSentence: boolean,
  segmentWeight: number,
): boolean {
  if (!same_speaker(paragraph.speaker, speaker) || !same_name(paragraph.speaker_name, segment.speaker_name)) {
    return false;
  }
  const gap = Math.max(0, segment.start_ms - paragraph.end_ms);
  if (gap > MAX_GAP_MS) return false;
  const threshold =
    weight >= LONG_PARAGRAPH ? 0 : Math.max(MIN_SENTENCE_PAUSE_MS, MAX_GAP_MS * (1 - weight / LONG_PARAGRAPH));
  if (endsSentence && gap >= threshold) return false;
  return weight + segmentWeight <= WEIGHT_CAP;
}

export function build_export_paragraphs(segments: readonly ParagraphSegment[]): TranscriptParagraph[] {
  const paragraphs: TranscriptParagraph[] = [];
  // The last paragraph is kept as its pieces, its weight and whether it ends a sentence, all
  // updated as it grows: its text is joined once it is complete. Asking the growing text itself
  // for each segment cost most of the time of opening a long transcript.
  let last: TranscriptParagraph | undefined;
  let pieces: string[] = [];
  let length = 0;
  let weight = 0;
  let endsSentence = false;
  const complete = () => {
    if (last !== undefined && pieces.length > 1) last.text = pieces.join("");
  };
  for (const segment of segments) {
    const text = segment.text;
    if (is_blank(text)) continue;
    const speaker = segment.speaker ?? null;
    const segmentWeight = paragraph_weight(text);
    if (last === undefined || !extends_paragraph(last, segment, speaker, weight, endsSentence, segmentWeight)) {
      complete();
      last = {
        start_ms: segment.start_ms,
        end_ms: segment.end_ms,
        speaker,
        speaker_name: segment.speaker_name ?? null,
        text,
        sourceSegmentIds: [segment.id],
        segmentStarts: [0],
      };
      paragraphs.push(last);
      pieces = [text];
      length = text.length;
      weight = segmentWeight;
      endsSentence = ends_with_sentence_end(text);
      continue;
    }
    last.end_ms = Math.max(last.end_ms, segment.end_ms);
    // The last piece is the previous segment's text, never blank; its last character is the
    // paragraph's unless it is a lone trailing surrogate.
    const before = pieces[pieces.length - 1];
    const joiner = paragraph_joiner(before.length >= 2 ? before : pieces.join(""), text);
    weight += paragraph_weight(joiner) + segmentWeight;
    if (joiner !== "") pieces.push(joiner);
    length += joiner.length;
    last.segmentStarts.push(length);
    pieces.push(text);
    length += text.length;
    last.sourceSegmentIds.push(segment.id);
    endsSentence = own_sentence_end(text) ?? ends_with_sentence_end(pieces.join(""));
  }
  complete();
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
