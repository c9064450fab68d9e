// Literal, case-insensitive search across paragraphs, and reading a window selection as a
// paragraph range.
import type { TranscriptParagraph } from "./paragraphs";

export interface FindMatch {
  groupIndex: number;
  start: number;
  end: number;
}

// Under the "u" flag only syntax characters may be escaped.
const REGEX_SPECIAL = /[.*+?^${}()|[\]\\/]/g;

/** The query taken literally, matched under simple case folding, every occurrence. */
export function find_pattern(query: string): RegExp {
  return new RegExp(query.replace(REGEX_SPECIAL, "\\$&"), "giu");
}

export function find_matches(paragraphs: readonly TranscriptParagraph[], query: string): FindMatch[] {
  if (query === "") return [];
  const pattern = find_pattern(query);
  const matches: FindMatch[] = [];
  paragraphs.forEach((paragraph, groupIndex) => {
    pattern.lastIndex = 0;
    for (const m of paragraph.text.matchAll(pattern)) {
      matches.push({ groupIndex, start: m.index, end: m.index + m[0].length });
    }
  });
  return matches;
}

/** Number of matches of `query` inside `text`. */
export function count_matches(text: string, query: string): number {
  if (query === "") return 0;
  return [...text.matchAll(find_pattern(query))].length;
}

export const GROUP_INDEX_ATTRIBUTE = "data-group-index";

/** The selection as offsets inside its paragraph element, or null outside any paragraph. */
export function selection_offsets(selection: Selection | null): FindMatch | null {
  if (selection === null || selection.rangeCount === 0 || selection.anchorNode === null) return null;
  const anchor = selection.anchorNode;
  const start = anchor instanceof Element ? anchor : anchor.parentElement;
  const host = start?.closest(`[${GROUP_INDEX_ATTRIBUTE}]`);
  if (!host) return null;
  const groupIndex = Number(host.getAttribute(GROUP_INDEX_ATTRIBUTE));
  if (!Number.isInteger(groupIndex)) return null;
  const range = selection.getRangeAt(0);
  const before = document.createRange();
  before.setStart(host, 0);
  before.setEnd(range.startContainer, range.startOffset);
  const offset = before.toString().length;
  return { groupIndex, start: offset, end: offset + selection.toString().length };
}
