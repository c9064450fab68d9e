// End-to-end scenarios of the AI panel and its Markdown renderer in Chromium against the real back
// end. The AI content commands and their event are answered for the page by the test (the page's
// requests to /ipc are routed), so the panel is driven through its real bridge, event stream and
// sandboxed diagram frame; the transcript comes from the back end's own database.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { start_backend } from "./backend.mjs";
import { open_app, open_browser } from "./browser.mjs";
import { expect_readable } from "./contrast.mjs";
import { record_sql, seed } from "./history.mjs";

const TASK = {
  id: "task-ai",
  path: "/nonexistent/standup.wav",
  name: "Standup.wav",
  completed: 1_760_000_000_000,
  segments: [
    { start: 0, end: 1400, speaker: 1, text: "We ship on Friday." },
    { start: 1500, end: 3000, speaker: 2, text: "The budget is approved." },
  ],
};

const EMPTY = { current_result: null, is_generating: false, draft: null, thinking: null, progress: null, error: null };
const SETTINGS = { default_model: null, byok: { providers: [] } };

const DOCUMENT = [
  "# Standup summary",
  "",
  "**Speaker 1**: We ship on Friday.",
  "",
  "## Decisions",
  "",
  "| Item | Owner |",
  "| --- | --- |",
  "| Release | Ann |",
  "| Budget | Bo |",
  "",
  "## Numbers",
  "",
  "Growth is \\(g = \\frac{a}{b}\\) and",
  "",
  "$$",
  "\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}",
  "$$",
  "",
  "```mermaid",
  "graph TD",
  "  A[Plan] --> B[Ship]",
  "```",
].join("\n");

const HOSTILE = [
  "# Hostile",
  "",
  "<script>window.pwned = 'script'</script>",
  "",
  '<img src="https://beacon.example/raw.png" onerror="window.pwned = \'img\'">',
  "",
  "![tracker](https://beacon.example/md.png) [run](javascript:window.pwned='link') [mail](mailto:x@beacon.example)",
  "",
  '<a href="https://beacon.example/a" onclick="window.pwned = \'a\'">raw anchor</a>',
  "",
  '<iframe src="https://beacon.example/frame"></iframe>',
  "",
  "```mermaid",
  "graph TD",
  "  A[Click me] --> B",
  '  click A "javascript:parent.pwned=1"',
  '  click B href "https://beacon.example/diagram"',
  "```",
].join("\n");

const json = (body) => ({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
const ipc = (name) => (url) => url.pathname === `/ipc/${encodeURIComponent(name)}`;

/**
 * Answers the AI commands for the page and holds the event stream: the first connection only
 * sets a short reconnect delay, each later one waits for `emit()` and delivers one change event.
 */
async function fake_ai_backend(page, initial) {
  const fake = { state: initial, starts: [], emitted: [] };
  let release = null;
  fake.emit = () => {
    const r = release;
    release = null;
    r?.();
  };
  await page.route(ipc("get_ai_settings"), (route) => route.fulfill(json(SETTINGS)));
  await page.route(ipc("get_ai_content_state"), (route) => route.fulfill(json(fake.state)));
  await page.route(ipc("start_ai_generation"), (route) => {
    fake.starts.push(JSON.parse(route.request().postData()));
    fake.onStart?.();
    route.fulfill(json(null));
  });
  let connections = 0;
  await page.route(
    (url) => url.pathname === "/ipc/events",
    async (route) => {
      connections += 1;
      if (connections > 1) await new Promise((r) => (release = r));
      const body =
        connections === 1
          ? "retry: 50\n\n"
          : `data: ${JSON.stringify({ event: "ai-content://changed", id: connections, payload: { task_id: TASK.id } })}\n\n`;
      await route.fulfill({ status: 200, headers: { "Content-Type": "text/event-stream" }, body });
    },
  );
  return fake;
}

/** Seeds the transcript; the AI answers are routed before the page opens its event stream. */
async function open_transcript(backend, browser, aiState) {
  await seed(backend, record_sql(TASK));
  const page = await browser.page();
  const fake = await fake_ai_backend(page, aiState);
  await open_app(page, backend.url);
  return { page, fake };
}

async function goto_transcript(page) {
  await page.getByRole("link", { name: "History" }).click();
  await page.getByRole("button", { name: TASK.name }).click();
  await page.waitForSelector('[data-screen="result-detail"] [data-paragraph="1"]');
}

/**
 * Waits until the diagram image has been drawn from the sandbox and decoded. The diagram
 * library loads and lays out in a sandboxed frame, which takes over 20 s on a loaded machine.
 */
async function diagram_drawn(page) {
  await page.waitForFunction(
    () => {
      const img = document.querySelector(".ai-mermaid img");
      return img && img.complete && img.naturalWidth > 0 && img.style.visibility !== "hidden";
    },
    null,
    { timeout: 60000 },
  );
}

export function register_ai_tests(test, { artifacts }) {
  test("ai panel: generates, streams a draft with reasoning, renders a table, formulas and a diagram", async ({
    exe,
  }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    try {
      const { page, fake } = await open_transcript(backend, browser, EMPTY);
      fake.onStart = () => {
        fake.state = {
          ...EMPTY,
          is_generating: true,
          draft: "## Decisions\n\nPrice $5 and \\(x\\)",
          thinking: "Reading the transcript\nGrouping the decisions",
          progress: { stage: "section", index: 1, total: 2 },
        };
      };
      await goto_transcript(page);
      const generate = page.getByRole("button", { name: /^Generate · Brevoscribe \/ DeepSeek Flash$/ });
      await generate.waitFor();
      assert.equal(await page.locator("[data-ai-panel]").count(), 0, "no panel before a result or a run");

      // Keyboard reachable: the button takes focus and Enter starts the run.
      await generate.focus();
      await page.keyboard.press("Enter");
      await page.getByRole("status").filter({ hasText: "Organizing section 1 of 2" }).waitFor();
      assert.deepEqual(fake.starts, [
        {
          taskId: TASK.id,
          selection: { provider_id: "velmorante", model_id: "deepseek-flash" },
          speakerLabel: "Speaker",
        },
      ]);
      await page.getByText("Grouping the decisions", { exact: true }).waitFor();
      // The streamed draft keeps formula syntax as text.
      await page.locator(".ai-markdown").getByText("Price $5 and (x)").waitFor();
      assert.equal(await page.locator(".ai-markdown .katex").count(), 0);

      fake.state = {
        ...EMPTY,
        current_result: {
          task_id: TASK.id,
          markdown: DOCUMENT,
          provider: "official",
          model: "deepseek-flash",
          byok_provider_id: null,
          byok_provider_name: null,
          generated_at_ms: 1_760_000_100_000,
        },
      };
      fake.emit();
      await page.locator(".ai-markdown table").waitFor();
      assert.deepEqual(await page.locator(".ai-markdown th").allInnerTexts(), ["Item", "Owner"]);
      assert.equal(await page.locator(".ai-markdown .katex").count(), 2);
      assert.equal(await page.locator(".ai-markdown .katex-display").count(), 1);
      assert.equal(await page.locator(".ai-markdown .ai-speaker").innerText(), "Speaker 1:");
      await diagram_drawn(page);
      assert.equal(await page.locator("iframe").count(), 0, "the diagram frame is thrown away");
      await page.getByRole("button", { name: /^Regenerate/ }).waitFor();
      assert.match(await page.locator("[data-ai-meta]").innerText(), /^Brevoscribe · deepseek-flash · /);
      assert.equal(await page.getByRole("navigation", { name: "Outline" }).count(), 1);

      mkdirSync(artifacts, { recursive: true });
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.waitForFunction((s) => document.documentElement.dataset.theme === s, scheme);
        // A theme switch redraws the diagram for the new theme.
        await page.waitForFunction((s) => document.querySelector(".ai-mermaid")?.dataset.themeDrawn === s, scheme, {
          timeout: 20000,
        });
        await diagram_drawn(page);
        await page.screenshot({ path: join(artifacts, `ai-panel-${scheme}.png`) });
        await expect_readable(page, `ai panel, ${scheme}`);
      }
    } finally {
      await browser.close();
      await backend.stop();
    }
  });

  test("ai panel: a hostile document renders inert and nothing reaches the beacon host", async ({ exe }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    try {
      const beacon = [];
      // Every frame's requests pass the context: count and refuse anything for the beacon host.
      await browser.context.route(
        (url) => url.hostname.endsWith("beacon.example"),
        (route) => {
          beacon.push(route.request().url());
          route.abort();
        },
      );
      browser.context.on("request", (request) => {
        if (new URL(request.url()).hostname.endsWith("beacon.example")) beacon.push(request.url());
      });
      const { page } = await open_transcript(backend, browser, {
        ...EMPTY,
        current_result: {
          task_id: TASK.id,
          markdown: HOSTILE,
          provider: "byok",
          model: "m",
          byok_provider_id: "p",
          byok_provider_name: "Mine",
          generated_at_ms: 1_760_000_100_000,
        },
      });
      const dialogs = [];
      page.on("dialog", (d) => {
        dialogs.push(d.message());
        d.dismiss();
      });
      await goto_transcript(page);
      const at = page.url();
      const doc = page.locator(".ai-markdown");
      await doc.getByText("raw anchor").waitFor();
      // The diagram, click handlers included, reaches the page only as an image drawn in the sandbox.
      await diagram_drawn(page);
      const facts = await page.evaluate(() => ({
        pwned: window.pwned ?? null,
        scripts: [...document.scripts].filter((s) => (s.textContent ?? "").includes("pwned")).length,
        jsLinks: document.querySelectorAll('[href^="javascript" i], [src^="javascript" i]').length,
        remoteImages: [...document.images].filter((i) => /^https?:/i.test(i.getAttribute("src") ?? "")).length,
        handlers: document.querySelectorAll(".ai-markdown [onclick], .ai-markdown [onerror]").length,
        anchors: document.querySelectorAll(".ai-markdown a, .ai-markdown iframe").length,
        frames: document.querySelectorAll("iframe").length,
      }));
      assert.deepEqual(facts, {
        pwned: null,
        scripts: 0,
        jsLinks: 0,
        remoteImages: 0,
        handlers: 0,
        anchors: 0,
        frames: 0,
      });
      assert.ok(await doc.getByText("tracker").isVisible(), "an image shows its alternative text");
      // Clicking everything in the document navigates nowhere and runs nothing.
      for (const target of await doc.locator("p, .ai-mermaid img, span").all()) await target.click({ force: true });
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))));
      assert.equal(await page.evaluate(() => window.pwned ?? null), null);
      assert.equal(page.url(), at);
      assert.equal(await page.locator('[data-screen="result-detail"]').count(), 1);
      assert.deepEqual(dialogs, []);
      assert.deepEqual(beacon, []);
    } finally {
      await browser.close();
      await backend.stop();
    }
  });
}
