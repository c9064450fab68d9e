// Keyboard and screen reader checks in Chromium against the real back end: where the focus goes
// after the actions that take its control away, what the page checkbox and the counted controls
// announce, and axe-core's WCAG 2.1 A and AA rules over every screen of the tour.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { start_backend } from "./backend.mjs";
import { open_app, open_browser } from "./browser.mjs";
import { record_sql, seed } from "./history.mjs";
import { seed_screens, tour } from "./screens.mjs";

const record = (id, name, completed, texts) => ({
  id,
  path: `/nonexistent/${name}`,
  name,
  completed,
  segments: texts.map((text, i) => ({ start: i * 3000, end: i * 3000 + 2500, speaker: 1, text })),
});

// Newest first in the list: Alpha, Bravo, Charlie, Delta.
const RECORDS = [
  record("focus-a", "Alpha.wav", 1_760_000_004_000, ["The cat sat on the mat.", "The cat ran off.", "A cat again."]),
  record("focus-b", "Bravo.wav", 1_760_000_003_000, ["Second record."]),
  record("focus-c", "Charlie.wav", 1_760_000_002_000, ["Third record."]),
  record("focus-d", "Delta.wav", 1_760_000_001_000, ["Fourth record."]),
];

/** The focused element, described: its tag and name, and the screen it sits on. */
function describe_focus() {
  const el = document.activeElement;
  if (el === null || el === document.body) return { body: true, text: "the page body" };
  const name = el.getAttribute("aria-label") ?? el.textContent.trim().slice(0, 40);
  const screen = el.closest("[data-screen]")?.getAttribute("data-screen") ?? null;
  const row = el.closest("tr[data-task-id]")?.getAttribute("data-task-id") ?? null;
  const control = el.getAttribute("data-row-control");
  return { body: false, screen, row, control, text: `${el.tagName.toLowerCase()} "${name}" on ${screen}` };
}

/** The focus once it left the page body (each action's effects run after its render), or the body. */
async function focus_after(page) {
  await page
    .waitForFunction(() => document.activeElement !== null && document.activeElement !== document.body, null, {
      timeout: 3000,
    })
    .catch(() => undefined);
  return page.evaluate(describe_focus);
}

const row = (page, id) => page.locator(`tr[data-task-id="${id}"]`);

async function open_history(page) {
  await page.locator('a[href="/history"]').click();
  await row(page, "focus-a").waitFor();
}

/** Opens the find bar with `query` and the replace row with `replacement`. */
async function find_and_replace(page, query, replacement) {
  await page.getByRole("button", { name: "Find", exact: true }).click();
  await page.getByRole("textbox", { name: "Find", exact: true }).fill(query);
  const bar = page.getByRole("dialog", { name: "Find" });
  if ((await page.getByRole("textbox", { name: "Replace with" }).count()) === 0)
    await bar.locator("button[aria-expanded]").click();
  await page.getByRole("textbox", { name: "Replace with" }).fill(replacement);
}

/** Presses `locator` from the keyboard: focused, then Enter. */
async function press(locator) {
  await locator.focus();
  await locator.press("Enter");
}

// Each action from its own starting point; `expect` tells where the focus must be after it.
const ACTIONS = [
  {
    name: "Enter on a history row opens the transcript",
    act: async (page) => {
      await open_history(page);
      await press(row(page, "focus-a").getByRole("button", { name: "Alpha.wav" }));
      await page.locator("[data-group-index]").first().waitFor();
    },
    expect: (f) => f.screen === "result-detail",
  },
  {
    name: "Escape in the find bar",
    act: async (page) => {
      await page.getByRole("button", { name: "Find", exact: true }).click();
      await page.getByRole("textbox", { name: "Find", exact: true }).press("Escape");
    },
    expect: (f) => f.text.startsWith('button "Find"'),
  },
  {
    name: "the find bar's close button",
    act: async (page) => {
      await page.getByRole("button", { name: "Find", exact: true }).click();
      await press(page.getByRole("button", { name: "Close find" }));
    },
    expect: (f) => f.text.startsWith('button "Find"'),
  },
  {
    name: "Replace",
    act: async (page) => {
      await find_and_replace(page, "cat", "dog");
      await press(page.getByRole("button", { name: "Replace", exact: true }).last());
      await page.getByText("The dog sat on the mat.").waitFor();
    },
    expect: (f) => f.screen === "result-detail",
  },
  {
    name: "Replace all",
    act: async (page) => {
      await press(page.getByRole("button", { name: "Replace all" }));
      await page.getByText("A dog again.").waitFor();
    },
    expect: (f) => f.screen === "result-detail",
  },
  {
    name: "closing the transcript",
    act: async (page) => {
      await page.keyboard.press("Escape");
      await press(
        page.getByRole("region", { name: "Original transcript" }).getByRole("button", { name: "Close", exact: true }),
      );
      await row(page, "focus-a").waitFor();
    },
    expect: (f) => f.row === "focus-a",
  },
  {
    name: "Escape in a history rename",
    act: async (page) => {
      await press(row(page, "focus-b").getByRole("button", { name: "Rename" }));
      await page.keyboard.press("Escape");
    },
    expect: (f) => f.row === "focus-b",
  },
  {
    name: "Enter in a history rename",
    act: async (page) => {
      await press(row(page, "focus-b").getByRole("button", { name: "Rename" }));
      await page.keyboard.type("Bravo renamed.wav");
      await page.keyboard.press("Enter");
      await row(page, "focus-b").getByRole("button", { name: "Bravo renamed.wav" }).waitFor();
    },
    expect: (f) => f.row === "focus-b",
  },
  {
    name: "deleting a record",
    act: async (page) => {
      await press(row(page, "focus-b").getByRole("button", { name: "Delete transcription" }));
      await row(page, "focus-b").waitFor({ state: "detached" });
    },
    expect: (f) => f.row === "focus-c" && f.control === "delete",
  },
  {
    name: "deleting the last record of the list",
    act: async (page) => {
      await press(row(page, "focus-d").getByRole("button", { name: "Delete transcription" }));
      await row(page, "focus-d").waitFor({ state: "detached" });
    },
    expect: (f) => f.row === "focus-c" && f.control === "delete",
  },
  {
    name: "opening Speech models from Settings",
    act: async (page) => {
      await page.locator('a[href="/settings"]').click();
      await press(page.locator('[data-settings-link="models"]'));
      await page.locator('[data-screen="settings-models"]').waitFor();
    },
    expect: (f) => f.screen === "settings-models",
  },
  {
    name: "Back from Speech models",
    act: async (page) => {
      await press(page.getByRole("button", { name: "Back" }));
      await page.locator('[data-settings-link="models"]').waitFor();
    },
    expect: (f) => f.text.startsWith("button") && f.screen === "settings",
  },
  {
    name: "opening AI services from Settings",
    act: async (page) => {
      await press(page.locator('[data-settings-link="ai"]'));
      await page.locator('[data-screen="settings-ai"]').waitFor();
    },
    expect: (f) => f.screen === "settings-ai",
  },
  {
    name: "opening a new provider's form",
    act: async (page) => {
      await press(page.locator("[data-provider-new]"));
      await page.locator('[data-screen="settings-ai-provider"]').waitFor();
    },
    expect: (f) => f.screen === "settings-ai-provider",
  },
];

/** The accessible name and description Chromium computes for the element `expression` finds. */
async function accessible(page, expression) {
  const cdp = await page.context().newCDPSession(page);
  try {
    const { result } = await cdp.send("Runtime.evaluate", { expression });
    const { nodes } = await cdp.send("Accessibility.getPartialAXTree", {
      objectId: result.objectId,
      fetchRelatives: false,
    });
    return { name: nodes[0]?.name?.value ?? "", description: nodes[0]?.description?.value ?? "" };
  } finally {
    await cdp.detach();
  }
}

const AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];
// The window needs its viewport meta tag as it is (the page is a desktop window, not a web page).
const AXE_EXEMPT = ["meta-viewport"];
const axe_source = () => readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

/** The serious and critical violations axe-core finds on the page as it stands, one line each. */
async function axe_violations(page, where) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axe_source());
  const found = await page.evaluate(
    async ([tags, exempt]) => {
      const result = await window.axe.run(document, { runOnly: { type: "tag", values: tags } });
      return result.violations
        .filter((v) => (v.impact === "serious" || v.impact === "critical") && !exempt.includes(v.id))
        .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(" ")}: ${n.failureSummary}`));
    },
    [AXE_TAGS, AXE_EXEMPT],
  );
  return found.map((line) => `${where}: ${line.replace(/\s+/g, " ")}`);
}

export function register_a11y_tests(test, { tour_steps, task_record }) {
  test("a11y: focus never falls to the page body after opening, finding, replacing, renaming, deleting", async ({
    exe,
  }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    try {
      await seed(backend, RECORDS.map(record_sql).join("\n"));
      const page = await browser.page();
      await open_app(page, backend.url);
      const wrong = [];
      for (const action of ACTIONS) {
        await action.act(page);
        const focus = await focus_after(page);
        if (focus.body || !action.expect(focus)) wrong.push(`${action.name}: ${focus.text}`);
      }
      assert.deepEqual(wrong, [], "the focus after these actions");
    } finally {
      await browser.close();
      await backend.stop();
    }
  });

  test("a11y: the page checkbox is mixed on a partial selection; the Tasks count and the speed are announced", async ({
    exe,
  }) => {
    const wrong = [];
    const expect = (actual, want, what) => actual !== want && wrong.push(`${what}: ${actual}, not ${want}`);
    for (const locale of ["en_US.UTF-8", "ja_JP.UTF-8"]) {
      const backend = await start_backend(exe, { locale });
      const browser = await open_browser();
      try {
        await seed(backend, RECORDS.map(record_sql).join("\n"));
        const page = await browser.page();
        await open_app(page, backend.url);
        const emit = (payload) => backend.invoke("plugin:event|emit", { event: "transcription://task-event", payload });
        await emit({ type: "submitted", task: task_record("one", { created_at_ms: 1000 }) });
        await emit({ type: "submitted", task: task_record("two", { created_at_ms: 2000 }) });
        await page.locator('a[href="/tasks"]').waitFor();
        // Folded, the sidebar shows no badge; the count is announced all the same.
        for (const expanded of ["true", "false"]) {
          await page.locator(`nav[data-expanded="${expanded}"]`).waitFor();
          const tasks = await accessible(page, `document.querySelector('a[href="/tasks"]')`);
          const label = locale.startsWith("en") ? "Tasks" : "タスク";
          expect(tasks.name, `${label} 2`, `${locale} Tasks link's name, sidebar expanded ${expanded}`);
          if (expanded === "true") await page.locator("[data-drag-region] > button").first().click();
        }

        await page.locator('a[href="/history"]').click();
        await row(page, "focus-a").waitFor();
        const pageBox = page.locator("thead input[type=checkbox]");
        await row(page, "focus-b").locator("input[type=checkbox]").check();
        const mixed = () => pageBox.evaluate((el) => el.indeterminate);
        expect(await mixed(), true, `${locale} page checkbox indeterminate, some selected`);
        await pageBox.check();
        expect(await mixed(), false, `${locale} page checkbox indeterminate, all selected`);
        await pageBox.uncheck();
        expect(await mixed(), false, `${locale} page checkbox indeterminate, none selected`);

        await row(page, "focus-a").locator("button").first().click();
        await page.locator("[data-group-index]").first().waitFor();
        const speed = await accessible(
          page,
          `[...document.querySelectorAll('button[aria-haspopup="menu"]')].find((b) => b.textContent.endsWith("×"))`,
        );
        const speedLabel = locale.startsWith("en") ? "Playback speed" : "再生速度";
        expect(speed.name, `${speedLabel} 1×`, `${locale} speed button's name`);
      } finally {
        await browser.close();
        await backend.stop();
      }
    }
    assert.deepEqual(wrong, []);
  });

  // English has the longest texts, Japanese a script of its own; both themes.
  test("a11y: axe-core finds no serious or critical WCAG 2.1 A/AA violation on the tour's screens", async ({ exe }) => {
    const found = [];
    for (const locale of ["en_US.UTF-8", "ja_JP.UTF-8"]) {
      const backend = await start_backend(exe, { locale });
      const browser = await open_browser();
      try {
        await seed_screens(backend);
        const page = await browser.page();
        await open_app(page, backend.url);
        // Tasks in the sidebar, so that its badge and the tasks screen are checked too.
        await backend.invoke("plugin:event|emit", {
          event: "transcription://task-event",
          payload: { type: "submitted", task: task_record("queued", { created_at_ms: 1000 }) },
        });
        for (const scheme of ["light", "dark"]) {
          await page.emulateMedia({ colorScheme: scheme });
          await page.waitForFunction((s) => document.documentElement.dataset.theme === s, scheme);
          await tour({
            ...tour_steps(page),
            shot: async (name) =>
              found.push(...(await axe_violations(page, `${locale.slice(0, 5)} ${scheme} ${name}`))),
          });
        }
      } finally {
        await browser.close();
        await backend.stop();
      }
    }
    assert.deepEqual(found, [], `axe-core violations:\n${found.join("\n")}`);
  });
}
