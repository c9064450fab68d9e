// The AI panel driving a real generation: Chromium, the real back end, the user's own provider
// with its key in a private Secret Service, and the scripted chat-completion server streaming the
// reply. Nothing of the page's traffic is answered by the test.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { start_backend } from "./backend.mjs";
import { open_app, open_browser } from "./browser.mjs";
import { start_chat_provider, start_keyring } from "./byok_fixtures.mjs";
import { record_sql, seed } from "./history.mjs";

const TASK = {
  id: "task-ai-real",
  path: "/nonexistent/planning.wav",
  name: "Planning.wav",
  completed: 1_760_000_000_000,
  segments: [
    { start: 0, end: 1400, speaker: 1, text: "We ship on Friday." },
    { start: 1500, end: 3000, speaker: 2, text: "The budget is approved." },
  ],
};

const KEY = "sk-e2e-panel-93be0c";

// The reply as it streams: reasoning, a pause, the first line of the document, a pause, the rest.
const THINKING = ["Reading the transcript\n", "Grouping the decisions"];
const DOCUMENT_HEAD = "# Planning summary\n\n";
const DOCUMENT_REST = [
  "## Decisions\n\n",
  "- Ship on **Friday**\n",
  "- Budget approved\n\n",
  "| Item | Owner |\n| --- | --- |\n",
  "| Release | Speaker 1 |\n| Budget | Speaker 2 |\n\n",
  "Cost grows as \\(c = \\frac{a}{b}\\).\n\n",
  "$$\n\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\n$$\n",
];

const event = (delta, finish = null) =>
  `data: ${JSON.stringify({ model: "model-b", choices: [{ delta, finish_reason: finish }] })}\n\n`;

const STREAMED_REPLY = {
  path: "/chat/completions",
  headers: { "Content-Type": "text/event-stream" },
  chunks: [
    event({ reasoning_content: THINKING[0] }),
    { hold: "thinking" },
    event({ reasoning_content: THINKING[1] }),
    event({ content: DOCUMENT_HEAD }),
    { hold: "draft" },
    ...DOCUMENT_REST.map((content, i) => event({ content }, i === DOCUMENT_REST.length - 1 ? "stop" : null)),
    "data: [DONE]\n\n",
  ],
};

async function open_transcript(page) {
  await page.getByRole("link", { name: "History" }).click();
  await page.getByRole("button", { name: TASK.name }).click();
  await page.waitForSelector('[data-screen="result-detail"] [data-paragraph="1"]');
}

/** The finished document as rendered: heading, list, table and typeset formulas. */
async function expect_document(page) {
  const doc = page.locator(".ai-markdown");
  await doc.locator("table").waitFor();
  assert.deepEqual(await doc.locator("h1, h2").allInnerTexts(), ["Planning summary", "Decisions"]);
  assert.deepEqual(await doc.locator("li").allInnerTexts(), ["Ship on Friday", "Budget approved"]);
  assert.deepEqual(await doc.locator("th").allInnerTexts(), ["Item", "Owner"]);
  assert.deepEqual(await doc.locator("td").allInnerTexts(), ["Release", "Speaker 1", "Budget", "Speaker 2"]);
  assert.equal(await doc.locator(".katex").count(), 2);
  assert.equal(await doc.locator(".katex-display").count(), 1);
  assert.match(await page.locator("[data-ai-meta]").innerText(), /^Local provider · model-b · /);
}

export function register_ai_real_tests(test, { artifacts }) {
  test("ai panel, real provider: picks a model, streams reasoning and a draft, stores the document", async ({
    exe,
  }) => {
    const keyring = await start_keyring();
    const provider = await start_chat_provider();
    const backend = await start_backend(exe, { extraEnv: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
    const browser = await open_browser();
    try {
      await seed(backend, record_sql(TASK));
      // The settings screen's own path to a saved provider is a scenario of its own.
      const saved = await backend.invoke("save_byok_provider", {
        input: {
          name: "Local provider",
          api_base_url: provider.baseUrl,
          api_key: KEY,
          models: [
            { id: "model-a", name: "Model A" },
            { id: "model-b", name: "Model B" },
          ],
        },
      });
      assert.equal(saved.status, 200, JSON.stringify(saved.body));
      assert.equal(saved.body.has_api_key, true);
      await provider.script([STREAMED_REPLY]);

      const page = await browser.page();
      await open_app(page, backend.url);
      await open_transcript(page);

      // Choose the provider and its second model in the generate button's options.
      await page.getByRole("button", { name: /^Generate · / }).hover();
      await page.getByRole("button", { name: "Generation options" }).click();
      const options = page.getByRole("dialog", { name: "Generation options" });
      await options.getByLabel("Provider").selectOption({ label: "Local provider" });
      await options.getByLabel("Model").selectOption({ label: "Model B" });
      const generate = page.getByRole("button", { name: "Generate · Local provider / Model B" });
      await generate.click();

      // Mid-stream: the reasoning shows while nothing of the document has arrived yet.
      const panel = page.locator("[data-ai-panel]");
      await panel.getByRole("status").waitFor();
      await panel.locator("summary").getByText(THINKING[0].trim()).waitFor();
      assert.equal(await panel.locator(".ai-markdown").count(), 0);
      await provider.release("thinking");

      // The first line of the document streams in as a draft, under the newest reasoning line.
      await panel.locator(".ai-markdown h1").getByText("Planning summary").waitFor();
      await panel.locator("summary").getByText(THINKING[1]).waitFor();
      assert.equal(await panel.locator("[data-ai-meta]").count(), 0, "a draft is not yet a result");
      await panel.locator("summary").click();
      assert.equal(await panel.locator("details > div").innerText(), THINKING.join(""));
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, "ai-panel-real-provider-streaming.png") });

      // The run belongs to the back end: a fresh page finds it still going, draft and all.
      await open_app(page, backend.url);
      await open_transcript(page);
      await panel.locator(".ai-markdown h1").getByText("Planning summary").waitFor();
      await panel.getByRole("status").waitFor();
      assert.equal(await page.getByRole("button", { name: /^Generating/ }).isDisabled(), true);
      await provider.release("draft");

      await expect_document(page);
      assert.equal(await panel.getByRole("status").count(), 0);
      assert.equal(await panel.locator("details").count(), 0, "the reasoning goes with the run");
      await page.getByRole("button", { name: "Regenerate · Local provider / Model B" }).waitFor();

      // What the provider was sent: one streamed request with the saved key and the chosen model.
      const requests = (await provider.requests()).filter((r) => r.path === "/v1/chat/completions");
      assert.equal(requests.length, 1);
      assert.equal(requests[0].authorization, `Bearer ${KEY}`);
      const body = JSON.parse(requests[0].body);
      assert.equal(body.model, "model-b");
      assert.equal(body.stream, true);
      const sent = body.messages.map((m) => m.content).join("\n");
      assert.ok(sent.includes("Speaker 1: We ship on Friday."), sent);
      assert.ok(sent.includes("Speaker 2: The budget is approved."), sent);

      await page.screenshot({ path: join(artifacts, "ai-panel-real-provider.png") });

      // Stored by the back end: a fresh page shows the same document and the chosen model.
      await open_app(page, backend.url);
      await open_transcript(page);
      await expect_document(page);
      await page.getByRole("button", { name: "Regenerate · Local provider / Model B" }).waitFor();
      assert.equal((await provider.requests()).filter((r) => r.path === "/v1/chat/completions").length, 1);
      assert.ok(!backend.readLogs().includes(KEY), "the key never reaches the log");
    } finally {
      await browser.close();
      await backend.stop();
      provider.stop();
      keyring.stop();
    }
  });
}
