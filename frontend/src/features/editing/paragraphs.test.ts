import { describe, expect, it } from "vitest";
import {
  build_export_paragraphs,
  ends_with_sentence_end,
  paragraph_at_time,
  paragraph_joiner,
  paragraph_weight,
  type ParagraphSegment,
} from "./paragraphs";

let nextId = 0;
function seg(text: string, start_ms: number, end_ms: number, speaker: number | null = 1, name: string | null = null) {
  nextId += 1;
  return { id: `s${nextId}`, start_ms, end_ms, speaker, speaker_name: name, text } satisfies ParagraphSegment;
}

/** A text of the given weight made of Latin letters (0.5 each), optionally ending with a mark. */
const weighted = (weight: number, end = "") => "a".repeat(weight * 2 - (end ? end.length : 0)) + end;

const texts = (segments: ParagraphSegment[]) => build_export_paragraphs(segments).map((p) => p.text);

describe("paragraph merge", () => {
  it("joins Latin with a space and records where each segment starts", () => {
    const [p] = build_export_paragraphs([seg("Hello", 0, 1000), seg("world.", 1500, 2500)]);
    expect(p).toMatchObject({ text: "Hello world.", segmentStarts: [0, 6], start_ms: 0, end_ms: 2500 });
  });

  it.each([
    ["CJK without a joiner", ["你好", "世界"], "你好世界"],
    ["Korean with a space", ["안녕", "하세요"], "안녕 하세요"],
    ["nothing after white space", ["a ", "b"], "a b"],
    ["nothing before a full-width mark", ["ok", "，yes"], "ok，yes"],
  ])("%s", (_, parts, joined) => {
    expect(texts(parts.map((t, i) => seg(t, i * 100, i * 100 + 50)))).toEqual([joined]);
  });

  it.each([
    // [paragraph text, gap ms, joins]
    ["no sentence end, gap 5000", weighted(10), 5000, true],
    ["no sentence end, gap 5001", weighted(10), 5001, false],
    ["weight 10 with a stop, 4600 under 4666.67", weighted(10, "."), 4600, true],
    ["weight 10 with a stop, 4700 over the threshold", weighted(10, "."), 4700, false],
    ["weight 20 with a stop, 4600 over 4333.33", weighted(20, "."), 4600, false],
    ["weight 20 with a stop, 1000", weighted(20, "."), 1000, true],
    ["weight 145 closing quote, 400 over 300", "字".repeat(143) + "。」", 400, false],
    ["weight 145 closing quote, 200", "字".repeat(143) + "。」", 200, true],
    ["weight 150 with a stop, no pause", "字".repeat(149) + "。", 0, false],
    ["weight 290, any pause, cap 300", "字".repeat(290), 0, false],
  ])("%s", (_, first, gap, joins) => {
    const next = first.startsWith("字") ? "字".repeat(first.includes("。") ? 5 : 11) : "b";
    const list = [seg(first, 0, 1000), seg(next, 1000 + gap, 2000 + gap)];
    expect(build_export_paragraphs(list)).toHaveLength(joins ? 1 : 2);
  });

  it("splits on another speaker or name, drops blank segments and keeps none as none", () => {
    const list = [
      seg("one", 0, 100, 1),
      seg(" \u3000\u00a0", 100, 200, 1),
      seg("", 200, 300, 1),
      seg("two", 300, 400, 1, "Ann"),
      seg("three", 400, 500, 2, "Ann"),
      seg("four", 500, 600, null),
      seg("five", 600, 700, null),
    ];
    const paragraphs = build_export_paragraphs(list);
    expect(paragraphs.map((p) => [p.text, p.speaker, p.speaker_name])).toEqual([
      ["one", 1, null],
      ["two", 1, "Ann"],
      ["three", 2, "Ann"],
      ["four five", null, null],
    ]);
  });

  it("weighs, joins and finds sentence ends by code point", () => {
    expect(paragraph_weight("字a😀한")).toBe(1 + 0.5 + 0.5 + 1);
    expect(paragraph_weight("𠀀")).toBe(1);
    // Lone surrogates weigh as any other code point.
    expect(paragraph_weight("\ud840a\udc00")).toBe(1.5);
    expect(paragraph_joiner("𠀀", "a")).toBe("");
    expect(paragraph_joiner("a", "b")).toBe(" ");
    expect(["Done.\u3000", "“Yes!”", "(ok?)'", "完了。」", "Ok.” \t\n"].map(ends_with_sentence_end)).toEqual([
      true,
      true,
      true,
      true,
      true,
    ]);
    expect(["Done,", "etc.a", "", " \n", 'Done." "', "\ud800"].map(ends_with_sentence_end)).toEqual([
      false,
      false,
      false,
      false,
      false,
      false,
    ]);
  });

  it("finds the paragraph being played", () => {
    const paragraphs = build_export_paragraphs([
      seg("a.", 1000, 2000, 1),
      seg("b.", 3000, 4000, 2),
      seg("c.", 5000, 6000, 1),
    ]);
    expect([0, 999, 1000, 2999, 3000, 99999].map((ms) => paragraph_at_time(paragraphs, ms))).toEqual([
      null,
      null,
      0,
      0,
      1,
      2,
    ]);
    expect(paragraph_at_time([], 5)).toBeNull();
  });
});
