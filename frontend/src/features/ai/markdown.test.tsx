import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_host_for_tests } from "../../platform/host";
import { install_fake_bridge, type FakeBridge } from "../../test/fakeBridge";
import { AiMarkdown } from "./AiMarkdown";
import { parse_markdown } from "./markdownTree";
import { build_mermaid_srcdoc } from "./mermaidSrcdoc";
import { safe_link_url } from "./safeLink";

const NO_SPEAKERS = new Map<string, string>();

function show(markdown: string, streaming = false, speakers: ReadonlyMap<string, string> = NO_SPEAKERS) {
  return render(<AiMarkdown markdown={markdown} speakerColors={speakers} streaming={streaming} />);
}

/** The top-level nodes with their formula values, positions left out. */
function shape(markdown: string) {
  return JSON.parse(
    JSON.stringify(parse_markdown(markdown, "full").children, (k, v) =>
      k === "position" || k === "data" || k === "meta" ? undefined : v,
    ),
  );
}

let bridge: FakeBridge;
beforeEach(() => {
  set_host_for_tests("browser");
  bridge = install_fake_bridge();
  // The diagram renderer's code never arrives here: frames answer only through the test's messages.
  const bridgeFetch = globalThis.fetch;
  vi.stubGlobal("fetch", (input: RequestInfo | URL, init?: RequestInit) =>
    String(input).includes("mermaid") ? new Promise(() => {}) : bridgeFetch(input, init),
  );
});
afterEach(() => {
  set_host_for_tests(undefined);
  document.querySelectorAll("iframe").forEach((f) => f.remove());
});

describe("AI Markdown", () => {
  const DOCUMENT = [
    "# Meeting notes",
    "",
    "| Item | Owner |",
    "| --- | --- |",
    "| Budget | Ann |",
    "",
    "Energy is $E = mc^2$ and",
    "",
    "$$",
    "\\int_0^1 x\\,dx",
    "$$",
    "",
    "```mermaid",
    "graph TD; A-->B",
    "```",
  ].join("\n");

  it("renders a table, typeset formulas and draws the diagram only in a sandboxed frame", () => {
    const { container } = show(DOCUMENT);
    expect(container.querySelectorAll("table th")).toHaveLength(2);
    expect(container.querySelector("td")).toHaveTextContent("Budget");
    expect(container.querySelectorAll(".katex")).toHaveLength(2);
    expect(container.querySelector(".ai-math-display .katex-display")).not.toBeNull();

    // Before the frame answers, the source shows as code; the page itself holds no diagram renderer.
    expect(container.querySelector("pre code")).toHaveTextContent("graph TD; A-->B");
    const frames = document.querySelectorAll("iframe");
    expect(frames).toHaveLength(1);
    const frame = frames[0];
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame.getAttribute("aria-hidden")).toBe("true");
    expect(frame.tabIndex).toBe(-1);
    expect(document.querySelectorAll("script")).toHaveLength(0);

    const token = /nonce="([^"]+)"/.exec(frame.srcdoc)![1];
    // A message from elsewhere, or with another token, is ignored.
    act(() => {
      window.dispatchEvent(
        new MessageEvent("message", { data: { type: "ai-mermaid", token, result: "<svg/>" }, source: window }),
      );
      window.dispatchEvent(
        new MessageEvent("message", {
          data: { type: "ai-mermaid", token: "other", result: "<svg/>" },
          source: frame.contentWindow,
        }),
      );
    });
    expect(container.querySelector(".ai-mermaid")).toBeNull();
    act(() => {
      window.dispatchEvent(
        new MessageEvent("message", {
          data: { type: "ai-mermaid", token, result: '<svg viewBox="0 0 10 10"></svg>' },
          source: frame.contentWindow,
        }),
      );
    });
    const img = container.querySelector(".ai-mermaid img") as HTMLImageElement;
    expect(img.getAttribute("src")).toBe(
      `data:image/svg+xml;charset=utf-8,${encodeURIComponent('<svg viewBox="0 0 10 10"></svg>')}`,
    );
    // The frame is thrown away after its answer.
    expect(document.querySelectorAll("iframe")).toHaveLength(0);
  });

  it("renders a hostile document inert", () => {
    const hostile = [
      "<script>window.pwned = 1</script>",
      "",
      '<img src="https://beacon.example/a.png" onerror="window.pwned = 2">',
      "",
      "[click](javascript:alert(1)) [ftp](ftp://x.example/f) [mail](mailto:a@b.example) [cred](https://u:p@x.example/)",
      "[ref][r] ![beacon](https://beacon.example/b.png) ![](https://beacon.example/c.png)",
      "",
      "[r]: javascript:alert(2)",
      "",
      '<a href="https://x.example" onclick="alert(3)">raw link</a> <b onmouseover="alert(4)">bold</b>',
      "",
      "```mermaid",
      "graph TD; A-->B",
      'click A "javascript:alert(5)"',
      "```",
    ].join("\n");
    const { container } = show(hostile);
    expect(document.querySelectorAll("script")).toHaveLength(0);
    expect(container.querySelectorAll("img")).toHaveLength(0);
    expect(container.querySelectorAll("a")).toHaveLength(0);
    expect(container.querySelectorAll("[href], [src], [onclick], [onerror], [onmouseover]")).toHaveLength(0);
    // Dropped, not shown as text.
    expect(container.textContent).not.toContain("<script");
    expect(container.textContent).not.toContain("onerror");
    expect(container.textContent).toContain("raw link");
    // Rejected links keep their text only; images show their alternative text.
    expect(container.querySelectorAll("[role=link]")).toHaveLength(0);
    expect(container.textContent).toContain("click");
    expect(container.textContent).toContain("beacon");
    expect(container.textContent).toContain("imageHidden");
    // The diagram, click handler included, only goes to the sandboxed frame.
    const frames = document.querySelectorAll("iframe");
    expect(frames).toHaveLength(1);
    expect(frames[0].getAttribute("sandbox")).toBe("allow-scripts");
    expect(frames[0].srcdoc).toContain("securityLevel");
  });

  it("opens web links through the host's opener, never the window", async () => {
    bridge.on("plugin:opener|open_url", () => null);
    const { getByRole } = show("[spaced](<https://example.com/a b>)\n\n[site](HTTPS://Example.com/path)");
    fireEvent.click(getByRole("link"));
    await act(async () => {});
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://example.com/path" }]);
  });

  it("keeps formulas as text while streaming and draws no diagram", () => {
    const { container } = show("Price $5 and \\(x\\)\n\n```mermaid\ngraph TD; A-->B\n```", true);
    expect(container.querySelector(".katex")).toBeNull();
    expect(container.textContent).toContain("$5 and (x)");
    expect(document.querySelectorAll("iframe")).toHaveLength(0);
  });

  it("shows a formula that cannot be typeset as red source", () => {
    const { container } = show("$\\frac{1}{$ and $x$");
    const failed = container.querySelector(".ai-formula-error") as HTMLElement;
    expect(failed).toHaveTextContent("\\frac{1}{");
    expect(failed.style.color).toBe("rgb(204, 0, 0)");
    expect(container.querySelectorAll(".katex")).toHaveLength(1);
  });

  it("colours a speaker prefix that names a speaker of the transcript", () => {
    const speakers = new Map([
      ["Speaker 1", "red"],
      ["A".repeat(21), "blue"],
    ]);
    const { container } = show(
      `**Speaker 1**：Hello\n\n${"A".repeat(21)}: long\n\nSpeaker1: squeezed`,
      false,
      speakers,
    );
    const prefixes = container.querySelectorAll(".ai-speaker");
    expect([...prefixes].map((p) => p.textContent)).toEqual(["Speaker 1：", "Speaker1:"]);
    expect(container.querySelector("p")).toHaveTextContent("Speaker 1：Hello");
    expect(container.querySelector("strong")).toBeNull();
  });

  it("shows the fallback at once for a diagram source above the limit", () => {
    const { container } = show("```mermaid\n" + "A".repeat(50_001) + "\n```");
    expect(document.querySelectorAll("iframe")).toHaveLength(0);
    expect(container).toHaveTextContent("diagramFallback");
  });
});

describe("math compatibility syntax", () => {
  it.each([
    ["\\(x\\)", [{ type: "paragraph", children: [{ type: "inlineMath", value: "x" }] }]],
    [
      "\\(a \\( b\\)",
      [
        {
          type: "paragraph",
          children: [
            { type: "text", value: "(a " },
            { type: "inlineMath", value: " b" },
          ],
        },
      ],
    ],
    ["\\(a\\\\)b\\)", [{ type: "paragraph", children: [{ type: "inlineMath", value: "a\\\\)b" }] }]],
    ["\\\\(x\\)", [{ type: "paragraph", children: [{ type: "text", value: "\\(x)" }] }]],
    ["\\(x", [{ type: "paragraph", children: [{ type: "text", value: "(x" }] }]],
    ["$$x$$", [{ type: "math", value: "x" }]],
    [
      "$$x$$ y",
      [
        {
          type: "paragraph",
          children: [
            { type: "inlineMath", value: "x" },
            { type: "text", value: " y" },
          ],
        },
      ],
    ],
    ["$$a\\$$ b$$", [{ type: "math", value: "a\\$$ b" }]],
    ["\\[x\\]", [{ type: "math", value: "x" }]],
    ["\\[\na\\\\b *c*\n  \\]  ", [{ type: "math", value: "a\\\\b *c*\n  " }]],
    ["\\[\na", [{ type: "paragraph", children: [{ type: "text", value: "[\na" }] }]],
    ["\\[ a \\[ b \\]", [{ type: "paragraph", children: [{ type: "text", value: "[ a [ b ]" }] }]],
  ])("%j", (markdown, expected) => {
    expect(shape(markdown)).toEqual(expected);
  });

  it("fails on a lazy continuation line inside a quote", () => {
    expect(shape("> \\[\n> a\n> \\]")[0].children).toEqual([{ type: "math", value: "a" }]);
    expect(shape("> \\[\na\n> \\]")[0].children[0].type).toBe("paragraph");
  });
});

describe("safe_link_url", () => {
  it.each([
    ["https://example.com/a?b=1#c", "https://example.com/a?b=1#c"],
    ["HTTP://EXAMPLE.com", "http://example.com/"],
    ["javascript:alert(1)", null],
    [" https://example.com", null],
    ["https://example.com/a b", null],
    ["https://example.com/\u007f", null],
    ["ftp://example.com", null],
    ["mailto:a@example.com", null],
    ["https://user@example.com", null],
    ["https://:pw@example.com", null],
    ["https://", null],
  ])("%j", (target, expected) => {
    expect(safe_link_url(target)).toBe(expected);
  });
});

describe("build_mermaid_srcdoc", () => {
  it("locks the frame down and cannot be broken out of by the source", () => {
    const doc = build_mermaid_srcdoc("graph TD; A-->B</script><script>alert(1)</script>", "tok", "dark", "rgb(1 2 3)");
    expect(doc.startsWith("<!doctype html>")).toBe(true);
    expect(doc).toContain(
      `content="default-src 'none'; script-src 'nonce-tok'; style-src 'unsafe-inline'; img-src 'none'; font-src 'none'; connect-src 'none'; base-uri 'none'; form-action 'none'"`,
    );
    const parsed = new DOMParser().parseFromString(doc, "text/html");
    const scripts = parsed.querySelectorAll("script");
    expect(scripts).toHaveLength(1);
    expect(scripts[0].getAttribute("nonce")).toBe("tok");
    expect(parsed.body.children).toHaveLength(2);
    expect(parsed.getElementById("chart")).not.toBeNull();
    expect(scripts[0].textContent).toContain('"securityLevel":"strict"');
    expect(scripts[0].textContent).toContain('"theme":"dark"');
  });
});
