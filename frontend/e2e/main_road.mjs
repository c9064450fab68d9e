// The main road, written once over the small page surface of window.mjs and run both in Chromium
// and in the program's own window: import, tasks, history (rename), transcript (play, edit, find
// and replace), export (a text file read back), settings (appearance, language).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { until } from "./window.mjs";

// The stored transcript as one text: a paragraph may hold several segments.
const stored_text = async (backend, taskId) =>
  (await backend.invoke("get_transcription_result", { taskId })).body.segments.map((s) => s.text).join("");
const toast_text = (surface) => surface.evaluate(() => document.querySelector("[data-toast-kind]")?.textContent ?? "");

export async function main_road(surface, backend, { work, artifacts }) {
  const shot = (name) => surface.screenshot(join(artifacts, `main-road-${surface.kind}-${name}.png`));
  await until("the layout", () => surface.evaluate(() => Boolean(document.querySelector("nav[aria-label]"))), 60000);

  // Import. The picker is the system's own dialog, which a page driver cannot reach; the page's
  // console handle sends what the card sends once a file is chosen.
  const file = join(work, "Weekly sync.wav");
  execFileSync("espeak-ng", ["-w", file, "Hello there. This is a short test of the transcription."]);
  await surface.evaluate((path) => window.__brevoscribe.call_command("import_media", { paths: [path] }), file);

  // Tasks: the entry shows while the task runs; the screen empties once it completed.
  const listed = async () => (await backend.invoke("list_history")).body.find((r) => r.file_name === "Weekly sync.wav");
  if (!(await listed())) {
    // Its name carries the number of tasks: "Tasks 1".
    await surface.click("link", "Tasks 1");
    await until("the task to finish", listed, 120000);
  }
  const record = await listed();

  // History: the record is listed; renamed from the list.
  await surface.click("link", "History");
  await until("the history row", () =>
    surface.evaluate((id) => Boolean(document.querySelector(`tr[data-task-id="${id}"]`)), record.task_id),
  );
  await shot("history");
  await surface.click("button", "Rename");
  await until("the rename field focused", () =>
    surface.evaluate(() => document.activeElement?.getAttribute("aria-label") === "Rename"),
  );
  await surface.evaluate(() => document.activeElement.select());
  await surface.type("Weekly sync renamed.wav");
  await surface.type("Enter");
  await until("the stored name", async () => (await listed()) === undefined);
  assert.equal(
    (await backend.invoke("list_history")).body.find((r) => r.task_id === record.task_id).file_name,
    "Weekly sync renamed.wav",
  );

  // Transcript: open, play a moment, edit the first paragraph, find and replace.
  await surface.click("button", "Weekly sync renamed.wav");
  await until("the paragraphs", () => surface.evaluate(() => Boolean(document.querySelector("[data-group-index]"))));
  // The window's media pipeline (GStreamer without a sound server under Xvfb) now and then drops
  // the first play request on a loaded machine; press Play again while the player is still paused.
  const playing = () =>
    surface.evaluate(
      () => document.querySelector("audio")?.paused === false && document.querySelector("audio").readyState >= 2,
    );
  for (let attempt = 1; ; attempt += 1) {
    if (await surface.evaluate(() => document.querySelector("audio")?.paused !== false)) {
      await surface.click("button", "Play");
    }
    try {
      await until("the player playing", playing, 15000);
      break;
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
  // The clock moves only where the media engine has a sound output: Chromium mutes its own, the
  // window's GStreamer needs a sound server, which a bare Xvfb run does not have.
  if (surface.kind === "chromium") {
    await until("playback", () => surface.evaluate(() => document.querySelector("audio").currentTime > 0.3), 20000);
  }
  await surface.click("button", "Pause");
  await shot("transcript");

  const before = await stored_text(backend, record.task_id);
  await surface.click("css", '[data-group-index="0"]');
  await surface.type("End");
  await surface.type(" Edited");
  // From the Enter on, the paragraph shows the edit all the while: never, not even for a frame
  // once the save has answered, the text from before it.
  await surface.evaluate(() => {
    const seen = [];
    const note = () => {
      const text = document.querySelector('[data-group-index="0"]')?.innerText ?? "";
      if (seen[seen.length - 1] !== text) seen.push(text);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    window.__firstParagraphTexts = seen;
  });
  await surface.type("Enter");
  await until("the edit stored", async () => (await stored_text(backend, record.task_id)).includes(" Edited"));
  await until("the page took the answer", () => surface.evaluate(() => !document.querySelector("[data-saving]")));
  const shownWhileSaving = await surface.evaluate(() => window.__firstParagraphTexts);
  assert.deepEqual(
    shownWhileSaving.filter((text) => !text.includes(" Edited")),
    [],
    "what the edited paragraph showed from the Enter on",
  );
  assert.equal((await stored_text(backend, record.task_id)).replace(" Edited", ""), before);

  // Keys go to whatever holds the focus: type only once the field has it.
  const focused = (label) =>
    until(`the "${label}" field focused`, () =>
      surface.evaluate((l) => document.activeElement?.getAttribute("aria-label") === l, label),
    );
  await surface.click("button", "Find");
  await focused("Find");
  await surface.type("Edited");
  await until("the query typed", () => surface.evaluate(() => document.activeElement?.value === "Edited"));
  await until("the match counter", () =>
    surface.evaluate(() => document.querySelector('[role="dialog"]')?.textContent.includes("1/1")),
  );
  const bar = await surface.evaluate(() => {
    const a = document.querySelector('[role="dialog"]').getBoundingClientRect();
    const b = document.querySelector('[data-group-index="0"]').getBoundingClientRect();
    return a.bottom <= b.top || b.bottom <= a.top;
  });
  assert.ok(bar, "the find bar leaves the first paragraph in sight");
  await surface.click("button", "Replace");
  await surface.click("textbox", "Replace with");
  await focused("Replace with");
  await surface.type("Changed");
  // Replace all takes the field as the page holds it: wait until the typing has reached it.
  await until("the replacement typed", () => surface.evaluate(() => document.activeElement?.value === "Changed"));
  await surface.click("button", "Replace all");
  await until(
    "the replacement stored",
    async () => (await stored_text(backend, record.task_id)).includes(" Changed"),
    45000,
  );
  await shot("find");

  // Export: one transcript as text, to a file picked in the save dialog (in the window the
  // toolkit's own dialog, answered through the X server), then read back from disk.
  await surface.click("button", "Close find");
  const exported = join(work, "Weekly sync export.txt");
  const dialog = await surface.save_dialog("Export", exported);
  await surface.click("button", "Export");
  await surface.click("button", "TXT text");
  await dialog.done;
  await until("the export message", async () => (await toast_text(surface)) === "Exported", 30000);
  const text = readFileSync(exported, "utf8");
  assert.ok(text.startsWith("\ufeff"), "a text export starts with a byte order mark");
  assert.equal(text.slice(1).replace(/\s+/g, ""), (await stored_text(backend, record.task_id)).replace(/\s+/g, ""));
  assert.ok(text.includes(" Changed"), "the export carries the edited text");

  // Settings: appearance and language; the message speaks the language just chosen.
  await surface.click("link", "Settings");
  await surface.select("Select appearance", "dark");
  await until("the dark theme", () => surface.evaluate(() => document.documentElement.dataset.theme === "dark"));
  await surface.select("Select language", "zh-Hant");
  await until("the message in Traditional Chinese", async () => (await toast_text(surface)) === "語言已更新");
  await shot("settings-zh-Hant-dark");
  assert.equal((await backend.invoke("get_ui_locale")).body, "zh-Hant");
  assert.equal((await backend.invoke("get_ui_theme")).body, "dark");
}
