// "Speaker 1: text" paragraphs written by the model get the speaker's colour on the name, when
// the name is one of the transcript's speakers.
import type { Paragraph, PhrasingContent, Root } from "mdast";

/** A coloured name prefix in the tree; rendered as a span by the Markdown renderer. */
export interface SpeakerPrefixNode {
  type: "speakerPrefix";
  value: string;
  color: string;
}

declare module "mdast" {
  interface PhrasingContentMap {
    speakerPrefix: SpeakerPrefixNode;
  }
  interface RootContentMap {
    speakerPrefix: SpeakerPrefixNode;
  }
}

const PREFIX = /^([^:：\r\n]{1,20})([:：])/u;
const squeeze = (s: string) => s.replace(/\s+/gu, "");

function leading_text(paragraph: Paragraph): { text: string; replaced: number } | null {
  const [first, second] = paragraph.children;
  if (first?.type === "text") return { text: first.value, replaced: 1 };
  if (first?.type === "strong" && first.children.length === 1 && first.children[0].type === "text") {
    const bold = first.children[0].value;
    return second?.type === "text" ? { text: bold + second.value, replaced: 2 } : { text: bold, replaced: 1 };
  }
  return null;
}

/** Rewrites top-level paragraphs in place; colours maps display names to CSS colours. */
export function highlight_speaker_prefixes(tree: Root, colors: ReadonlyMap<string, string>): void {
  if (colors.size === 0) return;
  const bySqueezedName = new Map<string, string>();
  for (const [name, color] of colors) bySqueezedName.set(squeeze(name), color);
  for (const node of tree.children) {
    if (node.type !== "paragraph") continue;
    const leading = leading_text(node);
    if (!leading) continue;
    const match = PREFIX.exec(leading.text);
    if (!match) continue;
    const color = bySqueezedName.get(squeeze(match[1]));
    if (color === undefined) continue;
    const replacement: PhrasingContent[] = [{ type: "speakerPrefix", value: match[0], color }];
    const rest = leading.text.slice(match[0].length);
    if (rest !== "") replacement.push({ type: "text", value: rest });
    node.children.splice(0, leading.replaced, ...replacement);
  }
}
