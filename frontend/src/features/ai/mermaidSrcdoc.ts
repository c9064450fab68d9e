// The document of a throw-away sandboxed frame that draws one diagram. The frame has an opaque
// origin, runs only scripts that carry the token as nonce, may load nothing at all, and answers
// its parent once with the SVG text (or null). It cannot fetch the diagram renderer itself (the
// page's server answers only the page's own session), so the parent posts the renderer's code in
// and the frame runs it as a script carrying the nonce.

export type MermaidTheme = "default" | "dark";

// Keys that a directive inside a diagram may not override.
const LOCKED_KEYS = [
  "secure",
  "securityLevel",
  "startOnLoad",
  "suppressErrorRendering",
  "maxTextSize",
  "maxEdges",
  "htmlLabels",
  "flowchart",
];

/** JSON that cannot close the surrounding script element. */
const script_json = (value: unknown) => JSON.stringify(value).replace(/</g, "\\u003c");

/** Token and nonce are the same UUID; callers draw a fresh one per attempt. */
export function build_mermaid_srcdoc(source: string, token: string, theme: MermaidTheme, surface: string): string {
  const policy = [
    "default-src 'none'",
    `script-src 'nonce-${token}'`,
    "style-src 'unsafe-inline'",
    "img-src 'none'",
    "font-src 'none'",
    "connect-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join("; ");
  const config = {
    startOnLoad: false,
    securityLevel: "strict",
    suppressErrorRendering: true,
    theme,
    themeVariables: { background: surface },
    htmlLabels: false,
    flowchart: { htmlLabels: false },
    maxTextSize: 50000,
    maxEdges: 500,
    secure: LOCKED_KEYS,
  };
  const script = `
const SOURCE = ${script_json(source)};
const TOKEN = ${script_json(token)};
const SURFACE = ${script_json(surface)};
const CONFIG = ${script_json(config)};
let reported = false;
function report(result) {
  if (reported) return;
  reported = true;
  parent.postMessage({ type: "ai-mermaid", token: TOKEN, result }, "*");
}
document.documentElement.style.background = SURFACE;
document.body.style.background = SURFACE;
document.addEventListener("securitypolicyviolation", () => report(null));
async function draw() {
  try {
    const mermaid = window.mermaid;
    mermaid.initialize(CONFIG);
    const { svg } = await mermaid.render("diagram", SOURCE, document.getElementById("chart"));
    const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
    const root = doc.documentElement;
    if (root.nodeName.toLowerCase() !== "svg") throw new Error("Not an SVG");
    const box = (root.getAttribute("viewBox") || "").trim().split(/[\\s,]+/).map(Number);
    if (box.length !== 4 || !box.every(Number.isFinite) || !(box[2] > 0 && box[2] <= 20000 && box[3] > 0 && box[3] <= 20000)) {
      throw new Error("Invalid size");
    }
    root.setAttribute("width", String(box[2]));
    root.setAttribute("height", String(box[3]));
    root.style.backgroundColor = SURFACE;
    report(new XMLSerializer().serializeToString(root));
  } catch {
    report(null);
  }
}
let started = false;
window.addEventListener("message", (event) => {
  const data = event.data;
  if (started || event.source !== parent || !data || data.type !== "ai-mermaid-renderer" || data.token !== TOKEN) return;
  started = true;
  if (typeof data.code !== "string") return report(null);
  const loader = document.createElement("script");
  loader.nonce = TOKEN;
  loader.textContent = data.code;
  document.body.appendChild(loader);
  if (!window.mermaid) return report(null);
  draw();
});
`;
  return (
    `<!doctype html><html><head><meta charset="utf-8">` +
    `<meta http-equiv="Content-Security-Policy" content="${policy}">` +
    `<style>body{margin:0}</style></head>` +
    `<body><div id="chart"></div><script nonce="${token}">${script}</script></body></html>`
  );
}
