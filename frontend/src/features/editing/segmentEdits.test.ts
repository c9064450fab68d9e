import { describe, expect, it } from "vitest";
import { build_export_paragraphs, type ParagraphSegment } from "./paragraphs";
import { map_range_edits_to_segments, map_shown_range_edits, text_edit_range, type TextRange } from "./segmentEdits";
import { draft_over, with_drafts } from "./paragraphEditing";
import { find_matches } from "./find";

function segments(...parts: string[]): ParagraphSegment[] {
  return parts.map((text, i) => ({
    id: `s${i}`,
    start_ms: i * 100,
    end_ms: i * 100 + 50,
    speaker: 1,
    speaker_name: null,
    text,
  }));
}

/** The segment edits one paragraph edit (old text → new text) sends. */
function edit_paragraph(parts: string[], next: string) {
  const segs = segments(...parts);
  const paragraphs = build_export_paragraphs(segs);
  const r = text_edit_range(paragraphs[0].text, next);
  if (r === null) return null;
  const edits = map_range_edits_to_segments(segs, paragraphs, [{ groupIndex: 0, start: r.start, end: r.end }], r.text);
  return Object.fromEntries(edits.map((e) => [e.id, e.text]));
}

describe("text_edit_range", () => {
  it.each([
    ["abc", "abc", null],
    ["abc", "aXc", { start: 1, end: 2, text: "X" }],
    ["aaa", "aaaa", { start: 3, end: 3, text: "a" }],
    ["ab cd", "abcd", { start: 2, end: 3, text: "" }],
    // The common prefix must not split a surrogate pair (😀 and 😃 share their high half).
    ["x😀", "x😃", { start: 1, end: 3, text: "😃" }],
    ["😀y", "😃y", { start: 0, end: 2, text: "😃" }],
  ])("%s → %s", (before, after, range) => {
    expect(text_edit_range(before, after)).toEqual(range);
  });
});

describe("paragraph edits mapped onto segments", () => {
  it.each([
    ["deleting the joiner space merges into the first", ["ab", "cd"], "abcd", { s0: "abcd", s1: "" }],
    ["typing before the joiner stays in the first", ["ab", "cd"], "abX cd", { s0: "abX" }],
    ["a change inside one segment edits only it", ["ab", "cd", "ef"], "ab cZ ef", { s1: "cZ" }],
    ["an insertion at a CJK boundary appends to the first", ["你好", "世界"], "你好呀世界", { s0: "你好呀" }],
    ["a CJK span keeps each side in its segment", ["你好", "世界"], "你们界", { s0: "你们", s1: "界" }],
    ["typing at the end of the last segment", ["ab", "cd"], "ab cd!", { s1: "cd!" }],
    ["nothing when the text is unchanged", ["ab", "cd"], "ab cd", null],
  ])("%s", (_, parts, next, expected) => {
    expect(edit_paragraph(parts, next)).toEqual(expected);
  });

  it("replacing across a space joiner puts everything into the first segment", () => {
    const segs = segments("ab", "cd");
    const paragraphs = build_export_paragraphs(segs);
    const [match] = find_matches(paragraphs, "b c");
    const edits = map_range_edits_to_segments(segs, paragraphs, [match], "Z");
    expect(edits.sort((a, b) => a.id.localeCompare(b.id))).toEqual([
      { id: "s0", text: "aZd" },
      { id: "s1", text: "" },
    ]);
  });

  it("several replacements in one segment use the stored offsets", () => {
    const segs = segments("foo bar foo", "foo");
    const paragraphs = build_export_paragraphs(segs);
    const ranges: TextRange[] = find_matches(paragraphs, "foo");
    expect(ranges).toHaveLength(3);
    const edits = map_range_edits_to_segments(segs, paragraphs, ranges, "quux");
    expect(Object.fromEntries(edits.map((e) => [e.id, e.text]))).toEqual({ s0: "quux bar quux", s1: "quux" });
  });

  it("a span over three segments joined without space empties the middle", () => {
    const segs = segments("一二", "三四", "五六");
    const paragraphs = build_export_paragraphs(segs);
    const edits = map_range_edits_to_segments(segs, paragraphs, [{ groupIndex: 0, start: 1, end: 5 }], "X");
    expect(Object.fromEntries(edits.map((e) => [e.id, e.text]))).toEqual({ s0: "一X", s1: "", s2: "六" });
  });
});

describe("find", () => {
  const paragraphs = build_export_paragraphs(segments("Aa a.b axb", "  "));
  it.each([
    ["a", 4],
    ["a.b", 1],
    ["A", 4],
    ["", 0],
    [" ", 2],
    ["(", 0],
  ])("query %j finds %i", (query, count) => {
    expect(find_matches(paragraphs, query)).toHaveLength(count);
  });

  it("folds case beyond ASCII", () => {
    const greek = build_export_paragraphs(segments("ΣΊΣΥΦΟΣ σίσυφος"));
    // Final sigma folds with sigma, accented capitals with their small letters.
    expect(find_matches(greek, "σίσυφοσ")).toHaveLength(2);
    expect(find_matches(build_export_paragraphs(segments("Äpfel äpfel")), "ÄPFEL")).toHaveLength(2);
  });
});

describe("typed text not stored yet", () => {
  it.each([
    // [stored text the draft was typed over, draft, stored text now] → shown
    ["foo bar", "foo baz", "foo bar", "foo baz"],
    // A change of the stored text away from the typed one is carried along, before or after it.
    ["foo bar", "foo baz", "X bar", "X baz"],
    ["foo bar", "fooo bar", "foo bar!", "fooo bar!"],
    // Where they touch, the stored text wins.
    ["foo bar", "foo baz", "foo qux", null],
    ["foo bar", "foo bXr", "foo Yr", null],
    ["foo bar", "foo bXr", "foo Yar", "foo YXr"],
  ])("typed over %j as %j, stored now %j → %j", (base, text, stored, shown) => {
    expect(draft_over({ base, text }, stored)).toBe(shown);
  });

  it.each([
    // [stored segment texts now, draft typed over "foo a. foo b."] → shown, whether the store has it
    [["foo a.", "foo b."], "foo a. foo b. typed", "foo a. foo b. typed", false],
    // Its save answered and the paragraph was built again before the draft was let go: the text
    // shows once, not with the appended part twice.
    [["foo a.", "foo b. typed"], "foo a. foo b. typed", "foo a. foo b. typed", true],
    [["typed foo a.", "foo b."], "typed foo a. foo b.", "typed foo a. foo b.", true],
  ])("stored %j, draft %j → shown %j, stored: %s", (stored, typed, shown, isStored) => {
    const paragraphs = build_export_paragraphs(segments(...stored));
    const draft = { base: "foo a. foo b.", text: typed, ids: ["s0", "s1"] };
    const placed = with_drafts(paragraphs, new Map([["s0", draft]]));
    expect(placed.shown.map((p) => p.text)).toEqual([shown]);
    expect(placed.stored).toEqual(isStored ? [draft] : []);
  });

  it.each([
    // [shown text of the paragraph "foo a. foo b." (segments "foo a." and "foo b.")] → segment texts
    ["foo a. foo b. typed", { s0: "X a.", s1: "X b. typed" }],
    ["typed foo a. foo b.", { s0: "typed X a.", s1: "X b." }],
    // The typed text holds a match, or touches one: replaced inside the typed change.
    ["foo a. foo foo b.", { s0: "X a.", s1: "X X b." }],
    ["foo a. fooo b.", { s0: "X a.", s1: "Xo b." }],
    // The typed change deleted a match.
    ["foo a. b.", { s0: "X a.", s1: "b." }],
  ])("a replace with the paragraph shown as %j keeps the typed change: %j", (text, texts) => {
    const segs = [...segments("foo a.", "foo b."), { ...segments("foo c.")[0], id: "t", speaker: 2 }];
    const paragraphs = build_export_paragraphs(segs);
    expect(paragraphs.map((p) => p.text)).toEqual(["foo a. foo b.", "foo c."]);
    const shown = [{ text }, { text: "foo c." }];
    const ranges = find_matches(
      paragraphs.map((p, i) => ({ ...p, text: shown[i].text })),
      "foo",
    );
    const { edits, typed } = map_shown_range_edits(segs, paragraphs, shown, ranges, "X");
    expect(typed).toEqual([0]);
    expect(Object.fromEntries(edits.map((e) => [e.id, e.text]))).toEqual({ ...texts, t: "X c." });
  });
});
