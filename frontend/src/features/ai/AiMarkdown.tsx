import type { Nodes, Root, RootContent } from "mdast";
import { Fragment, useMemo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { openerFacility } from "../../bridge/facilities";
import { command_error_text } from "../../bridge/errors";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { Formula } from "./Formula";
import { parse_markdown, type MarkdownMode } from "./markdownTree";
import { MermaidDiagram } from "./MermaidDiagram";
import { safe_link_url } from "./safeLink";
import { highlight_speaker_prefixes } from "./speakerPrefixes";
import "./aiMarkdown.css";

export interface AiMarkdownProps {
  markdown: string;
  /** Speaker display name to CSS colour. */
  speakerColors: ReadonlyMap<string, string>;
  streaming: boolean;
}

interface RenderContext {
  mode: MarkdownMode;
  definitions: Map<string, string>;
  imageHidden: string;
}

function open_link(url: string): void {
  if (!current_host().hasBackend) return;
  openerFacility.openUrl(url).catch((error: unknown) => toast.error(command_error_text(error)));
}

/** Link-styled text that opens the address in the system's browser; the page never navigates. */
function SafeLink({ url, children }: { url: string; children: ReactNode }) {
  return (
    <span
      role="link"
      tabIndex={0}
      className="ai-link"
      title={url}
      onClick={() => open_link(url)}
      onKeyDown={(e) => {
        if (e.key === "Enter") open_link(url);
      }}
    >
      {children}
    </span>
  );
}

function collect_definitions(tree: Root): Map<string, string> {
  const map = new Map<string, string>();
  const visit = (node: Nodes) => {
    if (node.type === "definition") map.set(node.identifier, node.url);
    if ("children" in node) for (const child of node.children) visit(child as Nodes);
  };
  visit(tree);
  return map;
}

function children_of(node: Nodes, ctx: RenderContext): ReactNode {
  if (!("children" in node)) return null;
  return (node.children as RootContent[]).map((child, i) => <Fragment key={i}>{render_node(child, ctx)}</Fragment>);
}

function render_node(node: RootContent, ctx: RenderContext): ReactNode {
  switch (node.type) {
    case "paragraph":
      return <p>{children_of(node, ctx)}</p>;
    case "heading": {
      const Tag = `h${node.depth}` as "h1";
      return <Tag>{children_of(node, ctx)}</Tag>;
    }
    case "text":
      return node.value;
    case "emphasis":
      return <em>{children_of(node, ctx)}</em>;
    case "strong":
      return <strong>{children_of(node, ctx)}</strong>;
    case "delete":
      return <del>{children_of(node, ctx)}</del>;
    case "inlineCode":
      return <code>{node.value}</code>;
    case "break":
      return <br />;
    case "thematicBreak":
      return <hr />;
    case "blockquote":
      return <blockquote>{children_of(node, ctx)}</blockquote>;
    case "list": {
      const isTask = node.children.some((item) => typeof item.checked === "boolean");
      const className = isTask ? "ai-task-list" : undefined;
      return node.ordered ? (
        <ol start={node.start ?? undefined} className={className}>
          {children_of(node, ctx)}
        </ol>
      ) : (
        <ul className={className}>{children_of(node, ctx)}</ul>
      );
    }
    case "listItem": {
      // A tight list item holds its paragraphs without paragraph spacing.
      const content = node.spread
        ? children_of(node, ctx)
        : node.children.map((child, i) => (
            <Fragment key={i}>
              {child.type === "paragraph" ? children_of(child, ctx) : render_node(child, ctx)}
            </Fragment>
          ));
      return (
        <li>
          {typeof node.checked === "boolean" && (
            <input type="checkbox" checked={node.checked} disabled readOnly className="ai-task-box" />
          )}
          {content}
        </li>
      );
    }
    case "table":
      return (
        <div className="ai-table-scroll">
          <table>
            <thead>{node.children.slice(0, 1).map((row, i) => render_row(row, ctx, true, i, node.align))}</thead>
            <tbody>{node.children.slice(1).map((row, i) => render_row(row, ctx, false, i, node.align))}</tbody>
          </table>
        </div>
      );
    case "code":
      if (node.lang?.toLowerCase() === "mermaid" && ctx.mode === "full") return <MermaidDiagram source={node.value} />;
      return (
        <pre className="ai-code">
          <code>{node.value}</code>
        </pre>
      );
    case "math":
      return <Formula source={node.value} display />;
    case "inlineMath":
      return <Formula source={node.value} display={false} />;
    case "link": {
      const url = safe_link_url(node.url);
      return url ? <SafeLink url={url}>{children_of(node, ctx)}</SafeLink> : children_of(node, ctx);
    }
    case "linkReference": {
      const target = ctx.definitions.get(node.identifier);
      const url = target === undefined ? null : safe_link_url(target);
      return url ? <SafeLink url={url}>{children_of(node, ctx)}</SafeLink> : children_of(node, ctx);
    }
    case "image":
    case "imageReference":
      // Images never load: a remote image would be a beacon.
      return <span className="ai-image-hidden">{node.alt || ctx.imageHidden}</span>;
    case "footnoteReference":
      return <sup className="ai-footnote-ref">[{node.label ?? node.identifier}]</sup>;
    case "footnoteDefinition":
      return (
        <div className="ai-footnote">
          <sup>[{node.label ?? node.identifier}]</sup> {children_of(node, ctx)}
        </div>
      );
    case "speakerPrefix":
      return (
        <span className="ai-speaker" style={{ color: node.color }}>
          {node.value}
        </span>
      );
    // Raw HTML is dropped, neither rendered nor shown; definitions only feed references.
    case "html":
    case "definition":
    case "yaml":
      return null;
    default:
      return null;
  }
}

function render_row(
  row: RootContent,
  ctx: RenderContext,
  header: boolean,
  key: number,
  align: ("left" | "right" | "center" | null)[] | null | undefined,
): ReactNode {
  if (row.type !== "tableRow") return null;
  const Cell = header ? "th" : "td";
  return (
    <tr key={key}>
      {row.children.map((cell, i) => (
        <Cell key={i} style={align?.[i] ? { textAlign: align[i]! } : undefined}>
          {children_of(cell, ctx)}
        </Cell>
      ))}
    </tr>
  );
}

/** Renders model-written Markdown as untrusted input: no raw HTML, no images, only web links. */
export function AiMarkdown({ markdown, speakerColors, streaming }: AiMarkdownProps) {
  const { t } = useTranslation("ai");
  const imageHidden = t("imageHidden");
  const mode: MarkdownMode = streaming ? "streaming" : "full";
  const rendered = useMemo(() => {
    try {
      const tree = parse_markdown(markdown, mode);
      highlight_speaker_prefixes(tree, speakerColors);
      const ctx: RenderContext = { mode, definitions: collect_definitions(tree), imageHidden };
      return {
        ok: true as const,
        content: tree.children.map((n, i) => <Fragment key={i}>{render_node(n, ctx)}</Fragment>),
      };
    } catch {
      return { ok: false as const };
    }
  }, [markdown, mode, speakerColors, imageHidden]);

  if (!rendered.ok) {
    return (
      <div className="ai-markdown">
        <p className="text-sm text-gray-500">{t("renderFallback")}</p>
        <pre className="whitespace-pre-wrap break-words">{markdown}</pre>
      </div>
    );
  }
  return <div className="ai-markdown">{rendered.content}</div>;
}
