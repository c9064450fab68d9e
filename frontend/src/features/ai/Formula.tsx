import katex from "katex";
import "katex/dist/katex.min.css";
import { memo } from "react";

const OPTIONS = { trust: false, maxSize: 20, maxExpand: 1000, throwOnError: true } as const;

type Typeset = { html: string } | { error: string };

function typeset(source: string, displayMode: boolean): Typeset {
  try {
    return { html: katex.renderToString(source, { ...OPTIONS, displayMode }) };
  } catch {
    // Models often write slightly non-standard TeX: try again without the strict checks.
    try {
      return { html: katex.renderToString(source, { ...OPTIONS, displayMode, strict: "ignore" }) };
    } catch (error) {
      return { error: error instanceof Error ? error.message : String(error) };
    }
  }
}

/** One formula; a formula that cannot be typeset shows its source in red. */
export const Formula = memo(function Formula({ source, display }: { source: string; display: boolean }) {
  const result = typeset(source, display);
  if ("error" in result) {
    const Tag = display ? "div" : "span";
    return (
      <Tag className="ai-formula-error" style={{ color: "#cc0000" }} title={result.error}>
        {source}
      </Tag>
    );
  }
  // The typesetter's own markup, with untrusted commands (links, classes, styles) turned off.
  return display ? (
    <div className="ai-math-display" dangerouslySetInnerHTML={{ __html: result.html }} />
  ) : (
    <span className="ai-math-inline" dangerouslySetInnerHTML={{ __html: result.html }} />
  );
});
