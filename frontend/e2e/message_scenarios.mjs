// A message never moves a control, as it comes, while it is up and as it goes, and covers none; a
// click aimed while a message runs out lands where it was aimed; the message's whole text opens on
// request, by pointer and by keyboard, and the live region carries it whole. Each in Chromium and
// in the desktop window.
import assert from "node:assert/strict";
import { join } from "node:path";
import { start_backend } from "./backend.mjs";
import { open_app, open_browser } from "./browser.mjs";
import { record_sql, seed } from "./history.mjs";
import { control_boxes, message_texts, moved, page_code, STILL_SIZES, two_frames, widest_text } from "./messages.mjs";
import { controls_under_message, screens_dir, SCREEN_LOCALES, seed_screens } from "./screens.mjs";
import { playwright_surface, start_window, until } from "./window.mjs";

const longest_message = async (surface, locale) =>
  surface.evaluate(widest_text, await message_texts(page_code(locale)));

const raise = async (surface, text) => {
  await surface.evaluate((t) => window.__brevoscribe.toast.error(t), text);
  await until("the message", () => surface.evaluate(() => Boolean(document.querySelector("[data-toast-kind]"))));
  await surface.evaluate(two_frames);
};

const message_gone = (surface) => surface.evaluate(() => !document.querySelector("[data-toast-kind]"));

/** The controls' boxes once two reads in a row agree (lists measured, the sidebar done sliding). */
async function at_rest(surface) {
  let last = null;
  return until("the screen at rest", async () => {
    await surface.evaluate(two_frames);
    const now = JSON.stringify(await surface.evaluate(control_boxes));
    const same = now === last;
    last = now;
    return same && JSON.parse(now);
  });
}

const SCREENS = [
  { name: "history", open: (surface) => surface.click("css", 'a[href="/history"]') },
  {
    name: "transcript",
    open: async (surface) => {
      await surface.click("css", 'a[href="/history"]');
      await surface.click("css", 'tr[data-task-id="task-screens"] button');
      await until("the transcript", () =>
        surface.evaluate(() => Boolean(document.querySelector('[data-paragraph="0"]'))),
      );
    },
  },
  { name: "recording", open: (surface) => surface.click("css", 'a[href="/recording"]') },
  { name: "settings", open: (surface) => surface.click("css", 'a[href="/settings"]') },
];

/** Every size and screen with the language's longest message: what moved, and what it covers. */
async function message_moves_nothing(surface, locale) {
  const text = await longest_message(surface, locale);
  const problems = [];
  for (const size of STILL_SIZES) {
    await surface.resize(size.width, size.height);
    for (const screen of SCREENS) {
      await screen.open(surface);
      const before = await at_rest(surface);
      await raise(surface, text);
      const during = await surface.evaluate(control_boxes);
      const covered = await surface.evaluate(controls_under_message);
      await surface.evaluate(() => window.__brevoscribe.toast.dismiss());
      await until("the message to go", () => message_gone(surface));
      await surface.evaluate(two_frames);
      const after = await surface.evaluate(control_boxes);
      const where = `${locale.slice(0, 5)} ${size.name} ${screen.name}`;
      problems.push(
        ...moved(before, during).map((m) => `${where} while shown: ${m}`),
        ...moved(before, after).map((m) => `${where} after: ${m}`),
        ...covered.map((c) => `${where} covers: ${c}`),
      );
    }
  }
  return problems;
}

const ROWS = Array.from({ length: 6 }, (_, i) => ({
  id: `task-row-${i}`,
  path: `/nonexistent/Row ${i}.wav`,
  name: `Row ${i}.wav`,
  completed: 1_760_000_000_000 - i * 60_000,
  segments: [{ start: 0, end: 1000, speaker: 1, text: `Row ${i}` }],
}));

/**
 * A row's delete button (it deletes at once) aimed at while a message is up and pressed by the
 * pointer just after the message ran out by its own timer: the record aimed at goes, no other.
 */
async function delete_while_message_runs_out(surface, backend) {
  await seed(backend, ROWS.map(record_sql).join("\n"));
  await surface.resize(800, 600);
  await surface.click("css", 'a[href="/history"]');
  await until("the rows", () =>
    surface.evaluate(() => document.querySelectorAll('tr[data-task-id^="task-row-"]').length === 6),
  );
  // At 800 px the longest English message spans several lines of the width a message may take.
  await raise(surface, await longest_message(surface, "en_US"));
  const aim = await surface.evaluate(() => {
    const r = document
      .querySelector('tr[data-task-id="task-row-2"] button[aria-label="Delete transcription"]')
      .getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await until("the message to run out", () => message_gone(surface), 15000);
  await surface.pointer_click(aim.x, aim.y);
  // The click deletes a record, or lands beside the buttons and opens one (the list goes).
  const outcome = await until("the click's effect", async () => {
    const kept = (await backend.invoke("list_history")).body
      .map((r) => r.task_id)
      .filter((id) => id.startsWith("task-row-"))
      .sort();
    const listed = await surface.evaluate(() => document.querySelectorAll('tr[data-task-id^="task-row-"]').length > 0);
    return (kept.length < ROWS.length || !listed) && { kept, listed };
  });
  assert.deepEqual(outcome, {
    kept: ["task-row-0", "task-row-1", "task-row-3", "task-row-4", "task-row-5"],
    listed: true,
  });
}

/** Run in the page: the message's panel and its opener as the user and a screen reader meet them. */
function panel_state() {
  const panel = document.querySelector("[data-toast-panel]");
  const opener = document.querySelector("[data-toast-text]");
  const live = document.querySelector("[data-toast-kind][aria-live]");
  return {
    open: panel.getClientRects().length > 0,
    expanded: opener.getAttribute("aria-expanded"),
    cut: opener.scrollWidth > opener.clientWidth,
    panelText: panel.textContent,
    liveText: live.textContent,
    focused: document.activeElement === opener,
  };
}

/** The whole text: cut in the bar, whole in the live region, whole in the panel on a click or a key. */
async function whole_text_on_request(surface, shot) {
  const text = await longest_message(surface, "en_US");
  await surface.resize(800, 600);
  await surface.click("css", 'a[href="/history"]');
  await raise(surface, text);
  const shut = { open: false, expanded: "false", cut: true, panelText: text, liveText: text, focused: false };
  assert.deepEqual(await surface.evaluate(panel_state), shut, "as the message shows");

  const opener = await surface.evaluate(() => {
    const r = document.querySelector("[data-toast-text]").getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await surface.pointer_click(opener.x, opener.y);
  await until("the panel", async () => (await surface.evaluate(panel_state)).open);
  assert.equal((await surface.evaluate(panel_state)).expanded, "true");
  await shot("message-panel");
  await surface.type("Escape");
  await until("the panel to close", async () => !(await surface.evaluate(panel_state)).open);

  // By keyboard alone: Tab from the sidebar toggle through the bar reaches the message, Enter opens.
  await raise(surface, text);
  await surface.evaluate(() => document.querySelector("[data-drag-region] button").focus());
  for (let i = 0; i < 8 && !(await surface.evaluate(panel_state)).focused; i += 1) await surface.type("Tab");
  assert.ok((await surface.evaluate(panel_state)).focused, "Tab reaches the message");
  await surface.type("Enter");
  await until("the panel by key", async () => (await surface.evaluate(panel_state)).open);
  await surface.type("Escape");
  await until("the panel to close by key", async () => !(await surface.evaluate(panel_state)).open);
  await surface.evaluate(() => window.__brevoscribe.toast.dismiss());
}

/** A Chromium page against a back end of its own; `run(surface, backend, page)`. */
async function in_chromium(exe, locale, run) {
  const backend = await start_backend(exe, { locale });
  const browser = await open_browser();
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    return await run(playwright_surface(page), backend, page);
  } finally {
    await browser.close();
    await backend.stop();
  }
}

/** The desktop window; `run(surface, backend)`. */
async function in_window(exe, locale, run) {
  const window = await start_window(exe, { locale });
  try {
    await until("the layout", () =>
      window.surface.evaluate(() =>
        Boolean(document.querySelector("nav[aria-label]") && window.__brevoscribe?.theme().ready),
      ),
    );
    return await run(window.surface, window.backend);
  } finally {
    await window.stop();
  }
}

const SURFACES = [
  { name: "Chromium", dir: "chromium", open: in_chromium },
  { name: "the desktop window", dir: "window", open: in_window },
];

export function register_message_tests(test, { artifacts }) {
  for (const { name, dir, open } of SURFACES) {
    test(`a message moves no control and covers none, at four sizes in every language, in ${name}`, async ({ exe }) => {
      const problems = [];
      for (const locale of SCREEN_LOCALES)
        problems.push(
          ...(await open(exe, locale, async (surface, backend) => {
            await seed_screens(backend);
            return message_moves_nothing(surface, locale);
          })),
        );
      assert.deepEqual(problems, []);
    });

    test(`a row's delete pressed as a message runs out deletes the record aimed at, in ${name}`, ({ exe }) =>
      open(exe, "en_US.UTF-8", (surface, backend) => delete_while_message_runs_out(surface, backend)));

    test(`a message's whole text opens on a click or a key and is whole for screen readers, in ${name}`, ({ exe }) =>
      open(exe, "en_US.UTF-8", (surface) =>
        whole_text_on_request(surface, (shot) => surface.screenshot(join(screens_dir(artifacts, dir), `${shot}.png`))),
      ));
  }
}
