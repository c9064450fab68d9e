import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import mermaidScriptPath from "mermaid/dist/mermaid.min.js?url";
import { useThemeStore, type ResolvedTheme } from "../../stores/theme";
import { build_mermaid_srcdoc } from "./mermaidSrcdoc";

const MAX_SOURCE = 50_000;
const MAX_SVG = 5_000_000;
const TIMEOUT_MS = 15_000;

interface Drawn {
  svg: string;
  theme: ResolvedTheme;
}

type Outcome = { kind: "pending" } | { kind: "failed" } | { kind: "drawn"; drawn: Drawn };

// The renderer's code, read once from the page's own assets and handed to every frame.
let rendererCode: Promise<string> | null = null;

function renderer_code(): Promise<string> {
  rendererCode ??= fetch(new URL(mermaidScriptPath, window.location.href).href).then((response) => {
    if (!response.ok) throw new Error(`diagram renderer: ${response.status}`);
    return response.text();
  });
  rendererCode.catch(() => (rendererCode = null));
  return rendererCode;
}

function surface_colour(): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--color-surface").trim();
  return `rgb(${value || "255 255 255"})`;
}

/**
 * Draws one diagram in a sandboxed frame with an opaque origin, fed and answered by messages,
 * so the diagram renderer never runs in the page itself. Calls `done` with the SVG text or null.
 */
function draw_in_sandbox(source: string, theme: ResolvedTheme, done: (svg: string | null) => void): () => void {
  const token = crypto.randomUUID();
  const frame = document.createElement("iframe");
  frame.setAttribute("sandbox", "allow-scripts");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  frame.dataset.aiMermaidSandbox = "";
  Object.assign(frame.style, {
    position: "fixed",
    left: "-100000px",
    top: "0",
    width: "1200px",
    height: "800px",
    visibility: "hidden",
    border: "0",
  });
  let finished = false;
  const cleanup = () => {
    finished = true;
    clearTimeout(timer);
    window.removeEventListener("message", onMessage);
    frame.remove();
  };
  const finish = (svg: string | null) => {
    if (finished) return;
    cleanup();
    done(svg);
  };
  const onMessage = (event: MessageEvent) => {
    if (event.source !== frame.contentWindow) return;
    const data = event.data as { type?: unknown; token?: unknown; result?: unknown } | null;
    if (!data || data.type !== "ai-mermaid" || data.token !== token) return;
    finish(typeof data.result === "string" && data.result.length <= MAX_SVG ? data.result : null);
  };
  const timer = setTimeout(() => finish(null), TIMEOUT_MS);
  window.addEventListener("message", onMessage);
  frame.addEventListener("load", () => {
    renderer_code().then(
      (code) => {
        if (!finished) frame.contentWindow?.postMessage({ type: "ai-mermaid-renderer", token, code }, "*");
      },
      () => finish(null),
    );
  });
  frame.srcdoc = build_mermaid_srcdoc(source, token, theme === "dark" ? "dark" : "default", surface_colour());
  document.body.appendChild(frame);
  return cleanup;
}

export function MermaidDiagram({ source }: { source: string }) {
  const { t } = useTranslation("ai");
  const theme = useThemeStore((s) => s.resolvedTheme);
  const drawable = source.trim() !== "" && source.length <= MAX_SOURCE;
  const [outcome, setOutcome] = useState<Outcome>({ kind: "pending" });

  useEffect(() => {
    if (!drawable) return;
    // A redraw for a new theme keeps the old image in place (invisible) until it ends.
    setOutcome((o) => (o.kind === "drawn" ? o : { kind: "pending" }));
    return draw_in_sandbox(source, theme, (svg) =>
      setOutcome(svg === null ? { kind: "failed" } : { kind: "drawn", drawn: { svg, theme } }),
    );
  }, [source, theme, drawable]);

  const code = (
    <pre className="ai-code">
      <code>{source}</code>
    </pre>
  );
  if (!drawable || outcome.kind === "failed") {
    return (
      <div className="ai-mermaid-fallback">
        <p className="text-xs text-gray-500">{t("diagramFallback")}</p>
        {code}
      </div>
    );
  }
  if (outcome.kind === "pending") return code;
  const { svg, theme: drawnFor } = outcome.drawn;
  return (
    <div className="ai-mermaid" data-theme-drawn={drawnFor}>
      <img
        src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`}
        alt={t("diagram")}
        style={{ visibility: drawnFor === theme ? "visible" : "hidden" }}
      />
    </div>
  );
}
