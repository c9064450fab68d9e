// Markdown text to a syntax tree. Full mode reads GitHub-flavoured Markdown with formulas; the
// streaming mode of a growing draft reads GitHub-flavoured Markdown only, so half-written
// formulas never flicker between text and typeset output.
import type { Root } from "mdast";
import { fromMarkdown } from "mdast-util-from-markdown";
import { gfmFromMarkdown } from "mdast-util-gfm";
import { mathFromMarkdown } from "mdast-util-math";
import { gfm } from "micromark-extension-gfm";
import { math } from "micromark-extension-math";
import { mathCompatibility } from "./mathCompatibility";

export type MarkdownMode = "full" | "streaming";

// Line breaks inside "\(…\)" belong to the formula.
const inlineMathKeepsLineBreaks = { canContainEols: ["inlineMath"] };

export function parse_markdown(markdown: string, mode: MarkdownMode): Root {
  if (mode === "streaming") {
    return fromMarkdown(markdown, { extensions: [gfm()], mdastExtensions: [gfmFromMarkdown()] });
  }
  return fromMarkdown(markdown, {
    extensions: [gfm(), math(), mathCompatibility()],
    mdastExtensions: [gfmFromMarkdown(), mathFromMarkdown(), inlineMathKeepsLineBreaks],
  });
}
