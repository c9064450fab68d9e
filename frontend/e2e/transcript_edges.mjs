// The transcript's edges at the window's size (1000×700), in Chromium and in the desktop window:
// the first paragraph's speaker line stays in view when the find bar opens and when a paragraph
// is edited, and every line of the last paragraph can be scrolled clear of the floating generate
// control.
import assert from "node:assert/strict";
import { record_sql, seed } from "./history.mjs";
import { until } from "./window.mjs";

const LONG_LAST =
  "To close, the plan for the next quarter: we finish the migration of the reporting service, " +
  "we hire two more engineers for the platform team, we move the weekly review to Thursday " +
  "afternoons so that everyone can join, and we publish the roadmap to the whole company before " +
  "the end of the month, with the budget and the milestones that we agreed on today.";

export const EDGES_RECORD = {
  id: "task-edges",
  path: "/nonexistent/Edges.wav",
  name: "Edges.wav",
  completed: 1_760_000_100_000,
  segments: [
    ...Array.from({ length: 30 }, (_, i) => ({
      start: i * 6000,
      end: i * 6000 + 5000,
      speaker: (i % 2) + 1,
      text: `Point ${i + 1} of the agenda, said plainly and with a full stop.`,
    })),
    { start: 30 * 6000, end: 30 * 6000 + 20000, speaker: 1, text: LONG_LAST },
  ],
};

/** In the page: what is scrolled around the list, and where the first speaker line is. */
function first_line_state() {
  const list = document.querySelector("[data-transcript-list]");
  const scrolled = [];
  for (let e = list.parentElement; e; e = e.parentElement) {
    if (e.scrollTop !== 0) scrolled.push(`${e.tagName.toLowerCase()} scrolled by ${e.scrollTop}`);
  }
  const head = document.querySelector('[data-paragraph="0"] button').getBoundingClientRect();
  const view = list.getBoundingClientRect();
  return { scrolled, clipped: head.top < view.top || head.bottom > view.bottom, listTop: list.scrollTop };
}

/** In the page: scrolls the list to its end; answers whether every paragraph is drawn. */
function scroll_to_end() {
  const list = document.querySelector("[data-transcript-list]");
  list.scrollTo(0, list.scrollHeight);
  return list.hasAttribute("data-all-drawn") && list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
}

/**
 * In the page: how far the last paragraph's text reaches below the top of the floating generate
 * control (its button and the options button above it, shown on hover), in pixels; 0 or less when
 * every line is clear of it.
 */
function last_text_below_control() {
  const paragraphs = document.querySelectorAll("[data-group-index]");
  const text = paragraphs[paragraphs.length - 1].getBoundingClientRect();
  const control = document.querySelector("[data-ai-generate-control]").getBoundingClientRect();
  return { below: Math.ceil(text.bottom - control.top), lines: Math.round(text.height / 28) };
}

const AI_RESULT_SQL = `INSERT INTO ai_results VALUES ('task-edges', '# Plan\n\nThe points of the agenda, in order.', 'byok', 'model-x', 'p1', 'Provider', 1760000200000);`;

/**
 * The scenario over a surface of window.mjs (the desktop window or Chromium); `shot(name)` saves a
 * picture. It runs with the transcript alone, then beside a stored AI result, in its narrow
 * column.
 */
export async function transcript_edges(surface, backend, shot) {
  await seed(backend, record_sql(EDGES_RECORD));
  await until("the history link", () => surface.evaluate(() => Boolean(document.querySelector('a[href="/history"]'))));
  await edges_of_the_transcript(surface, (name) => shot(name));
  await seed(backend, AI_RESULT_SQL);
  await edges_of_the_transcript(surface, (name) => shot(`beside-ai-${name}`));
}

async function edges_of_the_transcript(surface, shot) {
  const state = () => surface.evaluate(first_line_state);
  await surface.click("css", 'a[href="/history"]');
  await surface.click("css", 'tr[data-task-id="task-edges"] button');
  await until("the transcript", () => surface.evaluate(() => Boolean(document.querySelector('[data-paragraph="0"]'))));
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual(await state(), { scrolled: [], clipped: false, listTop: 0 }, "after opening");

  await surface.click("css", "button[aria-pressed]");
  await until("the find field", () =>
    surface.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null),
  );
  await new Promise((r) => setTimeout(r, 300));
  await shot("find-open");
  assert.deepEqual(await state(), { scrolled: [], clipped: false, listTop: 0 }, "with the find bar open");
  await surface.type("Escape");

  await surface.click("css", '[data-group-index="0"]');
  await until("the paragraph's focus", () =>
    surface.evaluate(() => document.activeElement?.getAttribute("data-group-index") === "0"),
  );
  await new Promise((r) => setTimeout(r, 300));
  await shot("editing-first");
  const editing = await state();
  await surface.type("Escape");
  assert.deepEqual(editing, { scrolled: [], clipped: false, listTop: 0 }, "while editing the first paragraph");

  await until("the end of the transcript", () => surface.evaluate(scroll_to_end));
  await new Promise((r) => setTimeout(r, 300));
  await surface.evaluate(scroll_to_end);
  await shot("end");
  const end = await surface.evaluate(last_text_below_control);
  assert.ok(end.lines >= 2, `the last paragraph has ${end.lines} lines`);
  assert.ok(end.below <= 0, `the last line reaches ${end.below} px under the top of the generate control`);
}
