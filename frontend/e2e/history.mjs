// End-to-end scenarios of the history list, the transcript view, editing and export, against the
// real back end. Transcripts are seeded into the back end's own SQLite file (no command saves
// one); the source audio is spoken by espeak-ng.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { strFromU8, unzipSync } from "fflate";
import { join } from "node:path";
import { start_backend } from "./backend.mjs";
import { open_app, open_browser } from "./browser.mjs";

const sql_text = (value) => (value === null ? "NULL" : `'${String(value).replace(/'/g, "''")}'`);

/** Runs SQL on the running back end's database once it has been created and migrated. */
export async function seed(backend, sql) {
  const db = join(backend.home, "data", "com.brevoscribe", "velmorante.db");
  const deadline = Date.now() + 10000;
  for (;;) {
    try {
      const tables = execFileSync("sqlite3", [db, "SELECT count(*) FROM usage_stats;"], { encoding: "utf8" });
      if (tables.trim() !== "") break;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  execFileSync("sqlite3", ["-bail", db], { input: `PRAGMA busy_timeout = 5000;\nBEGIN;\n${sql}\nCOMMIT;\n` });
}

/** One record of 3,000 segments (about three hours, three voices), named "Three hours.wav". */
export const LONG_TRANSCRIPT_SQL = `
  INSERT INTO transcription_results VALUES ('long', '/none/long.wav', 'Three hours.wav', 'audio', 1, 1, 1800000000000, 1);
  WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999)
  INSERT INTO transcription_segments (id, task_id, segment_index, start_ms, end_ms, speaker, text, speaker_name)
    SELECT 'long-' || i, 'long', i, i * 3600, i * 3600 + 3000, 1 + (i / 7) % 3,
      'Segment number ' || i || ' says something about the topic of the meeting, foo.', NULL FROM n;`;

/**
 * Runs in the page: clicks the long record's row and times, from the click, the first paragraphs
 * and then the whole transcript painted, and the end of it painted after scrolling there.
 */
export async function time_long_transcript_open() {
  const after_frame = () =>
    new Promise((resolve) => {
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(null);
      });
    });
  const painted = (selector) =>
    new Promise((resolve) => {
      const check = () => {
        if (!document.querySelector(selector)) return false;
        after_frame().then(resolve);
        return true;
      };
      if (check()) return;
      const observer = new MutationObserver(() => check() && observer.disconnect());
      observer.observe(document.body, { childList: true, subtree: true, attributes: true });
    });
  const row = [...document.querySelectorAll("button")].find((b) => b.textContent === "Three hours.wav");
  const t0 = performance.now();
  row.click();
  const first = await painted("[data-group-index]");
  const all = await painted("[data-all-drawn]");
  const list = document.querySelector("[data-transcript-list]");
  const t1 = performance.now();
  list.scrollTop = list.scrollHeight;
  let end = await after_frame();
  // The end is shown once the last paragraph's text has its laid-out height in view.
  const texts = list.querySelectorAll("[data-group-index]");
  const last = () => texts[texts.length - 1];
  for (
    let frames = 0;
    frames < 10 &&
    (last().getBoundingClientRect().bottom > list.getBoundingClientRect().bottom || last().offsetHeight === 0);
    frames += 1
  ) {
    list.scrollTop = list.scrollHeight;
    end = await after_frame();
  }
  return { first: Math.round(first - t0), all: Math.round(all - t0), end: Math.round(end - t1) };
}

export function record_sql({ id, path, name, kind = "audio", completed, segments }) {
  const rows = [
    `INSERT INTO transcription_results VALUES (${sql_text(id)}, ${sql_text(path)}, ${sql_text(name)}, '${kind}', 1000, ${completed - 5000}, ${completed}, ${completed});`,
  ];
  segments.forEach((s, i) => {
    rows.push(
      `INSERT INTO transcription_segments (id, task_id, segment_index, start_ms, end_ms, speaker, text, speaker_name) VALUES (${sql_text(`${id}-${i}`)}, ${sql_text(id)}, ${i}, ${s.start}, ${s.end}, ${s.speaker ?? "NULL"}, ${sql_text(s.text)}, NULL);`,
    );
  });
  return rows.join("\n");
}

/** Speaks two sentences into a WAV file, about five seconds long. */
function spoken_wav(dir) {
  const wav = join(dir, "Meeting 1.wav");
  execFileSync("espeak-ng", [
    "-s",
    "150",
    "-w",
    wav,
    "Good morning everyone. Thank you for joining the weekly meeting.",
  ]);
  return wav;
}

const MEETING = (wav) => ({
  id: "task-meeting",
  path: wav,
  name: "Meeting 1.wav",
  completed: 1_760_000_000_000,
  segments: [
    { start: 0, end: 1400, speaker: 1, text: "Good morning everyone." },
    { start: 1500, end: 3200, speaker: 2, text: "Thank you foo joining." },
    { start: 3300, end: 4500, speaker: 1, text: "The weekly foo meeting." },
  ],
});

const OTHER = {
  id: "task-other",
  path: "/nonexistent/other.mp3",
  name: "Other talk.mp3",
  completed: 1_750_000_000_000,
  segments: [{ start: 0, end: 1000, speaker: null, text: "Another record." }],
};

const toast = (page) => page.locator("[data-toast-kind]");

async function expect_toast(page, kind, text) {
  await page.waitForFunction(
    ([k, t]) => {
      const el = document.querySelector("[data-toast-kind]");
      return el && el.getAttribute("data-toast-kind") === k && el.textContent.includes(t);
    },
    [kind, text],
  );
}

/**
 * A headless back end has no native dialogs: the test answers them, and, because it was the test
 * and not the shell's dialog that picked the path, it also stands in for the shell's file writes
 * into that place (writing the bytes the page sends, refusing to replace with createNew).
 */
async function stand_in_for_dialogs(page, { savePath, folder }) {
  await page.route(
    (url) => url.pathname.startsWith("/ipc/plugin%3Adialog%7C"),
    (route) => {
      const open = route.request().url().endsWith("open");
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(open ? folder : savePath()) });
    },
  );
  await page.route(
    (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:fs|write_file")}`,
    (route) => {
      const args = JSON.parse(route.request().postData());
      if (args.createNew && existsSync(args.path)) {
        route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("File exists") });
        return;
      }
      writeFileSync(args.path, Buffer.from(args.data, "base64"));
      route.fulfill({ status: 200, contentType: "application/json", body: "null" });
    },
  );
  await page.route(
    (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:fs|exists")}`,
    (route) => {
      const args = JSON.parse(route.request().postData());
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(existsSync(args.path)) });
    },
  );
}

async function screenshots(page, dir, name) {
  mkdirSync(dir, { recursive: true });
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForFunction((s) => document.documentElement.dataset.theme === s, scheme);
    await page.screenshot({ path: join(dir, `${name}-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
}

/** Whether two located elements' boxes share any area on screen. */
async function overlap(a, b) {
  const [p, q] = [await a.boundingBox(), await b.boundingBox()];
  return p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height && q.y < p.y + p.height;
}

/** Polls `read` until it answers `want` or five seconds pass; answers the last value read. */
async function eventually(read, want) {
  const deadline = Date.now() + 5000;
  for (;;) {
    const value = await read();
    if (value === want || Date.now() > deadline) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
}

/** Waits until the page has drawn two frames since now: whatever the last input set off has run. */
const frames_drawn = (page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** Follows the page's segment-text writes: how many were sent and how many have answered. */
function follow_writes(page) {
  const writes = { sent: 0, answered: 0 };
  const ours = (request) => SEGMENT_TEXTS(new URL(request.url()));
  page.on("request", (request) => ours(request) && writes.sent++);
  const answered = (request) => ours(request) && writes.answered++;
  page.on("requestfinished", answered);
  page.on("requestfailed", answered);
  return writes;
}

/** Polls `holds` until it is true; fails after ten seconds, naming `what`. */
async function until(holds, what) {
  const deadline = Date.now() + 10000;
  while (!(await holds())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting until ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

const segments_of = async (backend, taskId) =>
  (await backend.invoke("get_transcription_result", { taskId })).body.segments;

const SEGMENT_TEXTS = (url) => url.pathname === `/ipc/${encodeURIComponent("update_transcription_segment_texts")}`;

/**
 * A second connection to the back end's database takes its write lock and holds it until
 * `release()`: a really slow store, in which every write waits (within its busy timeout).
 */
async function hold_write_lock(backend) {
  const db = join(backend.home, "data", "com.brevoscribe", "velmorante.db");
  const sqlite = spawn("sqlite3", [db], { stdio: ["pipe", "pipe", "inherit"] });
  await new Promise((resolve, reject) => {
    sqlite.on("error", reject);
    sqlite.stdout.on("data", (chunk) => String(chunk).includes("locked") && resolve());
    sqlite.stdin.write("PRAGMA busy_timeout = 5000;\nBEGIN IMMEDIATE;\nSELECT 'locked';\n");
  });
  return {
    release: () =>
      new Promise((resolve) => {
        sqlite.on("exit", resolve);
        sqlite.stdin.end("COMMIT;\n");
      }),
  };
}

/** Opens find with `query`, opens the replace row and replaces every match by `replacement`. */
async function replace_all(page, query, replacement) {
  const bar = page.getByRole("dialog", { name: "Find" });
  if ((await bar.count()) === 0) await page.getByRole("button", { name: "Find", exact: true }).click();
  await page.getByRole("textbox", { name: "Find", exact: true }).fill(query);
  if ((await page.getByRole("textbox", { name: "Replace with" }).count()) === 0) {
    await bar.locator("button[aria-expanded]").click();
  }
  await page.getByRole("textbox", { name: "Replace with" }).fill(replacement);
  await page.getByRole("button", { name: "Replace all" }).click();
}

/** Types `text` at the end of paragraph `index` and leaves it with Enter. */
async function type_at_end(page, index, text) {
  await page.locator(`[data-group-index="${index}"]`).click();
  await page.keyboard.press("End");
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}

const shown_texts = (page) =>
  page.evaluate(() => [...document.querySelectorAll("[data-group-index]")].map((p) => p.innerText));

/**
 * Records every text the paragraphs show from now on, one entry per change of the page, so that
 * a text shown for a single frame is seen too. `seen()` answers the list.
 */
async function follow_shown_texts(page) {
  await page.evaluate(() => {
    const seen = [];
    const note = () => {
      const texts = JSON.stringify([...document.querySelectorAll("[data-group-index]")].map((p) => p.innerText));
      if (seen[seen.length - 1] !== texts) seen.push(texts);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    window.__shownTexts = seen;
  });
  return { seen: async () => (await page.evaluate(() => window.__shownTexts)).map((t) => JSON.parse(t)) };
}

export function register_history_tests(test, { artifacts }) {
  test("history: open, play, rename a speaker, edit, find and replace, export, delete", async ({ exe }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    const work = mkdtempSync(join(tmpdir(), "brevo-e2e-history-"));
    try {
      const wav = spoken_wav(work);
      await seed(backend, [record_sql(MEETING(wav)), record_sql(OTHER)].join("\n"));
      const page = await browser.page();
      await open_app(page, backend.url);
      await page.getByRole("link", { name: "History" }).click();
      await page.waitForSelector('tr[data-task-id="task-meeting"]');
      await screenshots(page, artifacts, "history-list");

      // Search runs in the back end: a word only in the transcript finds its record.
      await page.getByRole("searchbox", { name: "Search titles or transcript text" }).fill("morning");
      await page.waitForFunction(() => document.querySelectorAll("tr[data-task-id]").length === 1);
      await page.getByRole("searchbox", { name: "Search titles or transcript text" }).fill("");

      // Keyboard reaches the record: its name is a button.
      await page.getByRole("button", { name: "Meeting 1.wav" }).focus();
      await page.keyboard.press("Enter");
      await page.waitForSelector('[data-paragraph="2"]');
      assert.equal(await page.locator("[data-group-index]").count(), 3);
      await screenshots(page, artifacts, "transcript-view");

      // Playback through the asset route moves the highlight to the second paragraph.
      await page.getByRole("button", { name: "Play", exact: true }).click();
      await page.waitForSelector('[data-paragraph="1"][data-current]', { timeout: 15000 });
      const time = await page.evaluate(() => document.querySelector("audio").currentTime);
      assert.ok(time >= 1.5, `played to ${time} s`);
      await page.getByRole("button", { name: "Pause" }).click();

      // Rename speaker 1 everywhere.
      await page.getByRole("button", { name: "Rename Speaker 1" }).first().click();
      await page.getByRole("textbox", { name: "Speaker name" }).fill("Ann");
      await screenshots(page, artifacts, "speaker-rename");
      await page.getByRole("button", { name: "Confirm" }).click();
      await page.waitForFunction(
        () => [...document.querySelectorAll("button")].filter((b) => b.textContent === "Ann").length === 2,
      );
      const renamed = await segments_of(backend, "task-meeting");
      assert.deepEqual(
        renamed.map((s) => s.speaker_name),
        ["Ann", null, "Ann"],
      );

      // Edit the first paragraph in place; Enter saves.
      const first = page.locator('[data-group-index="0"]');
      await first.click();
      await page.keyboard.press("End");
      await page.keyboard.type(" Welcome");
      await page.keyboard.press("Enter");
      // The typed text shows at once; the store has it once the save answered.
      const first_text = async () => (await segments_of(backend, "task-meeting"))[0].text;
      assert.equal(await eventually(first_text, "Good morning everyone. Welcome"), "Good morning everyone. Welcome");

      // Find and replace across paragraphs.
      await page.getByRole("button", { name: "Find", exact: true }).click();
      await page.getByRole("textbox", { name: "Find", exact: true }).fill("foo");
      await page.getByText("1/2").waitFor();
      // The bar takes room of its own: the first paragraph is not under it.
      assert.equal(await overlap(page.getByRole("dialog", { name: "Find" }), first), false, "find bar over text");
      await page.getByRole("button", { name: "Replace", exact: true }).first().click();
      await page.getByRole("textbox", { name: "Replace with" }).fill("for the");
      await page.getByRole("button", { name: "Replace all" }).click();
      await expect_toast(page, "success", "Replaced 2 matches");
      assert.deepEqual(
        (await segments_of(backend, "task-meeting")).map((s) => s.text),
        ["Good morning everyone. Welcome", "Thank you for the joining.", "The weekly for the meeting."],
      );
      await screenshots(page, artifacts, "transcript-find");
      await page.getByRole("button", { name: "Close find" }).click();

      // A headless back end has no clipboard: copying says it failed.
      await page.getByRole("button", { name: "Copy", exact: true }).click();
      await expect_toast(page, "error", "Copy failed");

      // A write the real back end refuses shows a failure, never a success.
      await page.route(
        (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:dialog|save")}`,
        (route) =>
          route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify("/proc/forbidden.srt") }),
      );
      await page.getByRole("button", { name: "Export", exact: true }).click();
      await page.getByRole("menuitem", { name: "SRT subtitles" }).click();
      await expect_toast(page, "error", "");
      await page.unrouteAll();
      // Unanswered, the headless back end refuses the save dialog itself: the page says what happened.
      await page.getByRole("button", { name: "Export", exact: true }).click();
      await page.getByRole("menuitem", { name: "SRT subtitles" }).click();
      await expect_toast(page, "error", "Dialogs cannot be shown in a browser");

      // The three formats, read back.
      const out = join(work, "out");
      mkdirSync(out);
      let target = "";
      await stand_in_for_dialogs(page, { savePath: () => target, folder: out });
      for (const [format, label] of [
        ["srt", "SRT subtitles"],
        ["txt", "TXT text"],
        ["docx", "Word document"],
      ]) {
        target = join(out, `Meeting 1.${format}`);
        await page.getByRole("button", { name: "Export", exact: true }).click();
        await page.getByRole("menuitem", { name: label }).click();
        await expect_toast(page, "success", "Exported");
        await toast(page).getByRole("button", { name: "Dismiss notification" }).click();
      }
      const srt = execFileSync("ffmpeg", ["-v", "error", "-i", join(out, "Meeting 1.srt"), "-f", "srt", "-"], {
        encoding: "utf8",
      });
      assert.match(srt, /^1\r?\n00:00:00,000 --> 00:00:01,400\r?\nGood morning everyone\. Welcome/);
      assert.match(srt, /3\r?\n00:00:03,300 --> 00:00:04,500\r?\nThe weekly for the meeting\./);
      assert.equal(
        readFileSync(join(out, "Meeting 1.txt"), "utf8"),
        "\ufeffGood morning everyone. Welcome\r\n\r\nThank you for the joining.\r\n\r\nThe weekly for the meeting.\r\n",
      );
      const documentXml = strFromU8(unzipSync(readFileSync(join(out, "Meeting 1.docx")))["word/document.xml"]);
      const words = [...documentXml.matchAll(/<w:t[^>]*>([^<]*)<\/w:t>/g)].map((m) => m[1]);
      assert.deepEqual(words, [
        "Good morning everyone. Welcome",
        "Thank you for the joining.",
        "The weekly for the meeting.",
      ]);

      // Back to the list; a batch export into a folder that holds the name already numbers it.
      await page.getByRole("region", { name: "Original transcript" }).getByRole("button", { name: "Close" }).click();
      await page.waitForSelector('tr[data-task-id="task-other"]');
      await page.getByRole("checkbox", { name: "Select page" }).check();
      await page.getByRole("button", { name: "Export selected" }).click();
      await page.getByRole("menuitem", { name: "SRT subtitles" }).click();
      await expect_toast(page, "success", "Exported 2 files");
      for (const control of [
        page.getByRole("searchbox", { name: "Search titles or transcript text" }),
        page.getByRole("button", { name: "Export selected" }),
        page.getByRole("button", { name: "Delete selected" }),
      ]) {
        assert.equal(await overlap(toast(page), control), false, "the message leaves the toolbar visible");
      }
      assert.ok(existsSync(join(out, "Meeting 1 (2).srt")), "the existing Meeting 1.srt was kept");
      assert.ok(existsSync(join(out, "Other talk.srt")));
      assert.equal(
        readFileSync(join(out, "Meeting 1.srt"), "utf8"),
        readFileSync(join(out, "Meeting 1 (2).srt"), "utf8"),
      );

      // Rename from the list: the pencil with the mouse and Enter in the field, then the pencil
      // reached by keyboard. Either way the field keeps the focus until the user leaves it.
      const other = page.locator('tr[data-task-id="task-other"]');
      const stored_name = async () =>
        (await backend.invoke("list_history")).body.find((r) => r.task_id === "task-other").file_name;
      await other.hover();
      await other.getByRole("button", { name: "Rename", exact: true }).click();
      const field = page.getByRole("textbox", { name: "Rename" });
      await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Rename");
      await frames_drawn(page);
      assert.equal(await field.count(), 1, "the editor stays open after the click");
      await page.keyboard.type("Renamed talk.mp3");
      await page.keyboard.press("Enter");
      assert.equal(await eventually(stored_name, "Renamed talk.mp3"), "Renamed talk.mp3");
      await other.getByRole("button", { name: "Renamed talk.mp3" }).waitFor();
      await other.getByRole("button", { name: "Rename", exact: true }).focus();
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Rename");
      await frames_drawn(page);
      assert.equal(await field.count(), 1, "the editor stays open after Enter");
      await page.keyboard.type("Keyboard name.mp3");
      await page.keyboard.press("Enter");
      assert.equal(await eventually(stored_name, "Keyboard name.mp3"), "Keyboard name.mp3");
      // A name the back end refuses: the field, disabled while saving, has the focus again, so
      // Escape closes the editor and the stored name stays.
      await other.getByRole("button", { name: "Keyboard name.mp3" }).waitFor();
      await other.getByRole("button", { name: "Rename", exact: true }).focus();
      await page.keyboard.press("Enter");
      await page.keyboard.type("a/b.mp3");
      await page.keyboard.press("Enter");
      await expect_toast(page, "error", "");
      await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Rename");
      await page.keyboard.press("Escape");
      await field.waitFor({ state: "detached" });
      assert.equal(await stored_name(), "Keyboard name.mp3");

      // Delete one record.
      await page.locator('tr[data-task-id="task-other"]').hover();
      await page.locator('tr[data-task-id="task-other"]').getByRole("button", { name: "Delete transcription" }).click();
      await page.waitForSelector('tr[data-task-id="task-other"]', { state: "detached" });
      const listed = (await backend.invoke("list_history")).body.map((r) => r.task_id);
      assert.deepEqual(listed, ["task-meeting"]);
    } finally {
      await browser.close();
      await backend.stop();
      rmSync(work, { recursive: true, force: true });
    }
  });

  test("history: a failed paragraph save, then replace all: the store keeps the typed text and the replacements", async ({
    exe,
  }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    const record = {
      id: "task-drafts",
      path: "/nonexistent/drafts.wav",
      name: "Drafts.wav",
      completed: 1_760_000_000_000,
      segments: [
        { start: 0, end: 1000, speaker: 1, text: "foo one." },
        { start: 9000, end: 9500, speaker: 2, text: "foo two." },
        { start: 20000, end: 21000, speaker: 1, text: "foo three." },
      ],
    };
    const texts = async () => (await segments_of(backend, "task-drafts")).map((s) => s.text);
    try {
      await seed(backend, record_sql(record));
      const page = await browser.page();
      const writes = follow_writes(page);
      await open_app(page, backend.url);
      await page.locator('a[href="/history"]').click();
      await page.locator('tr[data-task-id="task-drafts"] button').first().click();
      await page.waitForSelector('[data-paragraph="2"]');

      // The second paragraph's segment goes from the store behind the page's back: its save fails.
      const row = record_sql(record).split("\n")[2];
      await seed(backend, "DELETE FROM transcription_segments WHERE id = 'task-drafts-1';");
      const second = page.locator('[data-group-index="1"]');
      await second.click();
      await page.keyboard.press("End");
      await page.keyboard.type(" typed");
      await page.keyboard.press("Enter");
      await expect_toast(page, "error", "");
      await seed(backend, row);

      // Find marks the typed text as it shows; replace all saves it with the replacements.
      await page.locator("button[aria-pressed]").first().click();
      await page.keyboard.type("foo");
      await page.getByText("1/3").waitFor();
      assert.equal(await second.locator("mark").count(), 1, "the paragraph with the typed text shows its match");
      await page.getByRole("dialog").locator("button[aria-expanded]").click();
      await page.getByRole("textbox", { name: "Replace with" }).fill("bar");
      await page.getByRole("button", { name: "Replace all" }).click();
      await expect_toast(page, "success", "3");
      assert.deepEqual(await texts(), ["bar one.", "bar two. typed", "bar three."]);
      assert.equal(await second.innerText(), "bar two. typed");

      // Leaving the paragraph again sends nothing over the replacement.
      const sent = writes.sent;
      await second.click();
      await page.locator("[data-transcript-list] h2, section header h2").first().click();
      await frames_drawn(page);
      assert.equal(writes.sent, sent, "leaving the paragraph sends nothing");
      assert.deepEqual(await texts(), ["bar one.", "bar two. typed", "bar three."]);
    } finally {
      await browser.close();
      await backend.stop();
    }
  });

  test("history: edits reach the store in the order made, with a save held on its way or a slow store", async ({
    exe,
  }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    const record = {
      id: "task-order",
      path: "/nonexistent/order.wav",
      name: "Order.wav",
      completed: 1_760_000_000_000,
      segments: [
        { start: 0, end: 1000, speaker: 1, text: "foo one." },
        { start: 9000, end: 9500, speaker: 2, text: "foo two." },
        { start: 20000, end: 21000, speaker: 1, text: "foo three." },
      ],
    };
    const texts = async () => (await segments_of(backend, "task-order")).map((s) => s.text);
    try {
      await seed(backend, record_sql(record));
      const page = await browser.page();
      const writes = follow_writes(page);
      await open_app(page, backend.url);
      await page.locator('a[href="/history"]').click();
      await page.locator('tr[data-task-id="task-order"] button').first().click();
      await page.waitForSelector('[data-paragraph="2"]');

      // The paragraph's save is held 3 s on its way; Replace all is run meanwhile.
      let heldSave = null;
      await page.route(SEGMENT_TEXTS, async (route) => {
        if (heldSave === null) {
          heldSave = route.request();
          await new Promise((r) => setTimeout(r, 3000));
        }
        await route.continue();
      });
      await type_at_end(page, 1, " typed");
      await replace_all(page, "foo", "bar");
      await expect_toast(page, "success", "Replaced 3 matches");
      // Every write has answered, the held one included.
      await heldSave.response();
      await until(() => writes.answered === writes.sent, "every write has answered");
      const held = ["bar one.", "bar two. typed", "bar three."];
      assert.deepEqual(await texts(), held, "the store after a held save and a replace-all");
      assert.deepEqual(await shown_texts(page), held, "the page after a held save and a replace-all");
      await page.unrouteAll();

      // The same with every write waiting for a second connection's write lock.
      const lock = await hold_write_lock(backend);
      const before = writes.sent;
      await type_at_end(page, 0, " slow");
      await replace_all(page, "bar", "baz");
      // The first write is on its way, waiting for the lock.
      await until(() => writes.sent > before, "a write was sent");
      await lock.release();
      const slow = ["baz one. slow", "baz two. typed", "baz three."];
      await until(() => writes.answered === writes.sent, "every write has answered");
      await eventually(async () => JSON.stringify(await texts()), JSON.stringify(slow));
      assert.deepEqual(await texts(), slow, "the store after a slow save and a replace-all");
      assert.deepEqual(await shown_texts(page), slow, "the page after a slow save and a replace-all");
    } finally {
      await browser.close();
      await backend.stop();
    }
  });

  test("history: a save held forever: the user is told, the record opens again, the store ends with the last text", async ({
    exe,
  }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    const record = {
      id: "task-held",
      path: "/nonexistent/held.wav",
      name: "Held.wav",
      completed: 1_760_000_000_000,
      segments: [
        { start: 0, end: 1000, speaker: 1, text: "foo one." },
        { start: 9000, end: 9500, speaker: 2, text: "foo two." },
      ],
    };
    const texts = async () => (await segments_of(backend, "task-held")).map((s) => s.text);
    try {
      await seed(backend, record_sql(record));
      const page = await browser.page();
      await open_app(page, backend.url);
      await page.locator('a[href="/history"]').click();
      await page.getByRole("button", { name: "Held.wav" }).click();
      await page.waitForSelector('[data-paragraph="1"]');

      // The first paragraph save never answers (until the test lets it through at the end).
      let held = null;
      await page.route(SEGMENT_TEXTS, (route) => {
        if (held === null) held = route;
        else route.continue();
      });
      await type_at_end(page, 1, " typed");
      await page.waitForFunction(
        () => document.querySelector("[data-toast-kind='error']")?.textContent.includes("did not answer in time"),
        null,
        { timeout: 35000 },
      );
      assert.equal(await page.locator("[data-unsaved]").count(), 1, "the paragraph is marked as not saved");
      assert.equal(await page.locator('[data-group-index="1"]').innerText(), "foo two. typed");

      // The record opens again with the typed text, and the user goes on editing it.
      await page.getByRole("region", { name: "Original transcript" }).getByRole("button", { name: "Close" }).click();
      await page.getByRole("button", { name: "Held.wav" }).click();
      await page.waitForSelector('[data-paragraph="1"]');
      assert.equal(await page.locator('[data-group-index="1"]').innerText(), "foo two. typed");
      await type_at_end(page, 1, " more");
      assert.equal(await eventually(async () => (await texts())[1], "foo two. typed more"), "foo two. typed more");
      await page.locator("[data-unsaved]").waitFor({ state: "detached" });

      // The held save lands at last, over the later text: the store ends with the user's last text.
      await held.continue();
      await held.request().response();
      const last = ["foo one.", "foo two. typed more"];
      await eventually(async () => JSON.stringify(await texts()), JSON.stringify(last));
      assert.deepEqual(await texts(), last, "the store after the held save landed");
      assert.deepEqual(await shown_texts(page), last, "the page after the held save landed");
      assert.equal(await page.locator("[data-unsaved]").count(), 0);
    } finally {
      await browser.close();
      await backend.stop();
    }
  });

  test("history: a refused save stays marked after its message, and its retry stores the text", async ({ exe }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    const record = {
      id: "task-refused",
      path: "/nonexistent/refused.wav",
      name: "Refused.wav",
      completed: 1_760_000_000_000,
      segments: [{ start: 0, end: 1000, speaker: 1, text: "foo one." }],
    };
    const texts = async () => (await segments_of(backend, "task-refused")).map((s) => s.text);
    try {
      await seed(backend, record_sql(record));
      const page = await browser.page();
      await open_app(page, backend.url);
      await page.locator('a[href="/history"]').click();
      await page.getByRole("button", { name: "Refused.wav" }).click();
      await page.waitForSelector('[data-paragraph="0"]');
      await page.route(
        SEGMENT_TEXTS,
        (route) =>
          route.fulfill({
            status: 400,
            contentType: "application/json",
            body: JSON.stringify({ code: "410900", message: "busy" }),
          }),
        { times: 1 },
      );
      await type_at_end(page, 0, " typed");
      await expect_toast(page, "error", "");
      await toast(page).getByRole("button", { name: "Dismiss notification" }).click();
      await toast(page).waitFor({ state: "detached" });
      const mark = page.locator("[data-unsaved]");
      assert.ok(await mark.isVisible(), "the mark stays once the message has gone");
      assert.equal(await mark.innerText(), "Not saved");
      await screenshots(page, artifacts, "transcript-unsaved");
      assert.deepEqual(await texts(), ["foo one."]);

      // One key on the retry button stores the text. The paragraph shows the typed text all the
      // while: never, not even for a frame, the text from before it.
      const shown = await follow_shown_texts(page);
      await page.getByRole("button", { name: "Save again 00:00" }).focus();
      await page.keyboard.press("Enter");
      assert.equal(await eventually(async () => (await texts())[0], "foo one. typed"), "foo one. typed");
      await mark.waitFor({ state: "detached" });
      await frames_drawn(page);
      assert.deepEqual(await shown_texts(page), ["foo one. typed"]);
      assert.deepEqual(await shown.seen(), [["foo one. typed"]], "what the paragraph showed from the retry on");
    } finally {
      await browser.close();
      await backend.stop();
    }
  });

  test("history: a batch export started right after an edit holds the edit", async ({ exe }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    const work = mkdtempSync(join(tmpdir(), "brevo-e2e-export-edit-"));
    const record = {
      id: "task-export-edit",
      path: "/nonexistent/export.wav",
      name: "Export edit.wav",
      completed: 1_760_000_000_000,
      segments: [{ start: 0, end: 1000, speaker: 1, text: "foo one." }],
    };
    try {
      await seed(backend, record_sql(record));
      const page = await browser.page();
      await open_app(page, backend.url);
      await page.locator('a[href="/history"]').click();
      await page.getByRole("button", { name: "Export edit.wav" }).click();
      await page.waitForSelector('[data-paragraph="0"]');

      // The edit's save is on its way until the export has asked for its folder.
      let held = null;
      await page.route(SEGMENT_TEXTS, (route) => (held = route));
      await stand_in_for_dialogs(page, { savePath: () => "", folder: work });
      await page.route(
        (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:dialog|open")}`,
        async (route) => {
          await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(work) });
          setTimeout(() => void held.continue(), 300);
        },
      );
      await type_at_end(page, 0, " edited");
      await page.getByRole("region", { name: "Original transcript" }).getByRole("button", { name: "Close" }).click();
      await page.getByRole("checkbox", { name: "Select Export edit.wav" }).check();
      await page.getByRole("button", { name: "Export selected" }).click();
      await page.getByRole("menuitem", { name: "TXT text" }).click();
      await expect_toast(page, "success", "Exported 1 files");
      assert.equal(readFileSync(join(work, "Export edit.txt"), "utf8"), "\ufefffoo one. edited\r\n");
    } finally {
      await browser.close();
      await backend.stop();
      rmSync(work, { recursive: true, force: true });
    }
  });

  test("history: typed text that failed to save stays through a merge of its paragraph; an emptied paragraph stores no text", async ({
    exe,
  }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    // The first and last paragraphs are one voice, close in time: emptying the middle one merges them.
    const record = {
      id: "task-merge",
      path: "/nonexistent/merge.wav",
      name: "Merge.wav",
      completed: 1_760_000_000_000,
      segments: [
        { start: 0, end: 1000, speaker: 1, text: "alpha one" },
        { start: 1500, end: 2500, speaker: 2, text: "beta two" },
        { start: 3000, end: 4000, speaker: 1, text: "gamma three" },
      ],
    };
    const texts = async () => (await segments_of(backend, "task-merge")).map((s) => s.text);
    try {
      await seed(backend, record_sql(record));
      const page = await browser.page();
      await open_app(page, backend.url);
      await page.locator('a[href="/history"]').click();
      await page.locator('tr[data-task-id="task-merge"] button').first().click();
      await page.waitForSelector('[data-paragraph="2"]');

      // The third paragraph's save fails on its way: its typed text is a draft.
      await page.route(SEGMENT_TEXTS, (route) => route.abort("failed"), { times: 1 });
      await type_at_end(page, 2, " typed");
      await expect_toast(page, "error", "");
      await page.unrouteAll();
      assert.equal(await page.locator('[data-group-index="2"]').innerText(), "gamma three typed");

      // Emptied with the keyboard, the second paragraph stores no text, and the others merge with
      // the draft still shown and found.
      await page.locator('[data-group-index="1"]').click();
      await page.keyboard.press("Control+A");
      await page.keyboard.press("Delete");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => document.querySelectorAll("[data-group-index]").length === 1);
      assert.deepEqual(await shown_texts(page), ["alpha one gamma three typed"]);
      await page.getByRole("button", { name: "Find", exact: true }).click();
      await page.getByRole("textbox", { name: "Find", exact: true }).fill("typed");
      await page.getByText("1/1").waitFor();
      assert.deepEqual(await texts(), ["alpha one", "", "gamma three"]);

      // Leaving the merged paragraph saves the draft.
      await page.locator('[data-group-index="0"]').click();
      await page.keyboard.press("Enter");
      assert.equal(await eventually(async () => (await texts())[2], "gamma three typed"), "gamma three typed");
      assert.deepEqual(await shown_texts(page), ["alpha one gamma three typed"]);
    } finally {
      await browser.close();
      await backend.stop();
    }
  });

  test("history: the list and the transcript in the other four languages", async ({ exe }) => {
    const locales = [
      {
        env: "zh_CN.UTF-8",
        history: "历史",
        search: "搜索标题或转写内容",
        transcript: "原始转写",
        speaker: "说话人 1",
      },
      { env: "zh_TW.UTF-8", history: "歷史", search: "搜尋標題或轉寫內容", transcript: "原始轉寫" },
      { env: "ja_JP.UTF-8", history: "履歴", search: "タイトルや本文を検索", transcript: "元の文字起こし" },
      { env: "ko_KR.UTF-8", history: "기록", search: "제목 또는 받아쓰기 내용 검색", transcript: "원본 받아쓰기" },
    ];
    for (const locale of locales) {
      const backend = await start_backend(exe, { locale: locale.env });
      const browser = await open_browser();
      try {
        await seed(backend, record_sql({ ...OTHER, segments: [{ start: 0, end: 900, speaker: 1, text: "你好。" }] }));
        const page = await browser.page();
        await open_app(page, backend.url);
        await page.getByRole("link", { name: locale.history }).click();
        await page.getByRole("searchbox", { name: locale.search }).waitFor();
        await page.getByRole("button", { name: OTHER.name }).click();
        await page.getByRole("region", { name: locale.transcript }).waitFor();
        if (locale.speaker) await page.getByText(locale.speaker, { exact: true }).waitFor();
        const tag = locale.env.slice(0, 5);
        await screenshots(page, artifacts, `transcript-view-${tag}`);
      } finally {
        await browser.close();
        await backend.stop();
      }
    }
  });

  // The completion time is whole at the smallest usual window and above, in every language; a
  // long file name takes the cut instead.
  test("history: the completion time stays whole at 800x600 and wider in every language, in Chromium", async ({
    exe,
  }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    try {
      const name = "Quarterly planning meeting with the regional sales teams and the board of directors.mp3";
      // An evening time: the longest day period in the languages that write one.
      const completed = new Date(2026, 11, 18, 16, 5).getTime();
      await seed(backend, record_sql({ ...OTHER, name, completed }));
      const page = await browser.page();
      await open_app(page, backend.url);
      await page.getByRole("link", { name: "History" }).click();
      await page.waitForSelector('tr[data-task-id="task-other"]');
      for (const [width, height] of [
        [800, 600],
        [1000, 700],
      ]) {
        await page.setViewportSize({ width, height });
        for (const locale of ["en", "zh-Hans", "zh-Hant", "ja", "ko"]) {
          await page.evaluate((code) => window.__brevoscribe.apply_ui_locale(code), locale);
          await page.waitForFunction((code) => document.documentElement.lang === code, locale);
          const cells = await page.evaluate(() => {
            const row = document.querySelector('tr[data-task-id="task-other"]');
            const time = row.cells[2];
            const name = row.querySelector("button[title]");
            const list = document.querySelector("[data-history-list]");
            return {
              text: time.textContent,
              timeCut: time.scrollWidth > time.clientWidth,
              timeRight: time.getBoundingClientRect().right,
              listRight: list.getBoundingClientRect().right,
              listOverflows: list.scrollWidth > list.clientWidth,
              nameCut: name.scrollWidth > name.clientWidth,
            };
          });
          const where = `${locale} at ${width}x${height}: ${JSON.stringify(cells)}`;
          for (const part of [/\b2026\b/, /\b12\b/, /\b18\b/, /\b(0?4|16):05\b/]) assert.match(cells.text, part, where);
          assert.equal(cells.timeCut || cells.listOverflows || cells.timeRight > cells.listRight, false, where);
          assert.equal(cells.nameCut, true, where);
        }
      }
    } finally {
      await browser.close();
      await backend.stop();
    }
  });

  test("history: performance figures (printed, not asserted)", async ({ exe }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    try {
      // 10,000 records and one of 3,000 segments (about three hours), written in one statement each.
      await seed(
        backend,
        `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
         INSERT INTO transcription_results SELECT 'bulk-' || i, '/none/' || i || '.wav', 'Recording ' || i || '.wav',
           'audio', 1000, 1700000000000 + i, 1700000000000 + i, 1700000000000 + i FROM n;
         ${LONG_TRANSCRIPT_SQL}`,
      );
      const page = await browser.page();
      await open_app(page, backend.url);
      await page.evaluate(() => {
        window.__longTasks = [];
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
        }).observe({ type: "longtask", buffered: false });
      });
      const take_long_tasks = () =>
        page.evaluate(() => {
          const tasks = window.__longTasks;
          window.__longTasks = [];
          return tasks;
        });

      const command_ms = (name, args) =>
        page.evaluate(
          async ([n, a]) => {
            const t0 = performance.now();
            await window.__brevoscribe.call_command(n, a);
            return Math.round(performance.now() - t0);
          },
          [name, args],
        );
      const listMs = await command_ms("list_history", {});
      let started = Date.now();
      await page.getByRole("link", { name: "History" }).click();
      await page.waitForSelector('tr[data-task-id="long"]');
      const openMs = Date.now() - started;
      const openTasks = await take_long_tasks();
      for (let i = 0; i < 20; i += 1) {
        await page.evaluate(() => document.querySelector("[data-history-list]").scrollBy(0, 400));
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
      }
      for (const name of ["Next page", "Next page", "Previous page", "Previous page"]) {
        await page.getByRole("button", { name }).click();
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
      }
      const scrollTasks = await take_long_tasks();
      console.log(
        `  figure  history of 10,000: list_history answers in ${listMs} ms; the screen shows it ${openMs} ms after the click; long tasks while opening ${JSON.stringify(openTasks.map(Math.round))}, while scrolling and paging ${JSON.stringify(scrollTasks.map(Math.round))}`,
      );

      const loadMs = await command_ms("get_transcription_result", { taskId: "long" });
      // Timed inside the page: from the click to the end of the frame that shows the result. A frame's
      // style, layout and paint run after its animation-frame callbacks, so the clock is read by a
      // task queued from that callback, which runs once the frame is done. Paragraphs off the screen
      // are in the page at their estimated height and get their own layout and paint when scrolled
      // to (content-visibility): the last figure times that, for the end of the transcript.
      const drawn = await page.evaluate(time_long_transcript_open);
      const paragraphs = await page.locator("[data-group-index]").count();
      const renderTasks = await take_long_tasks();
      console.log(
        `  figure  transcript of 3,000 segments (${paragraphs} paragraphs; get_transcription_result alone ${loadMs} ms): first paragraphs painted ${drawn.first} ms after the click, all in the page and the screen painted ${drawn.all} ms (off-screen paragraphs are laid out once scrolled to: the end painted ${drawn.end} ms after scrolling there); long tasks ${JSON.stringify(renderTasks.map(Math.round))}`,
      );

      await page.getByRole("button", { name: "Find", exact: true }).click();
      const typed = await page.evaluate(async () => {
        const field = document.querySelector('input[aria-label="Find"]');
        const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        const frame = () => new Promise((r) => requestAnimationFrame(() => r(performance.now())));
        const until = async (done) => {
          for (;;) {
            const at = await frame();
            if (done()) return at;
          }
        };
        const t0 = performance.now();
        setter.call(field, "topic");
        field.dispatchEvent(new Event("input", { bubbles: true }));
        const counter = await until(() => /\/3000$/.test(field.parentElement.textContent));
        const marks = await until(() => document.querySelectorAll("mark").length === 3000);
        return { counter: Math.round(counter - t0), marks: Math.round(marks - t0) };
      });
      const findTasks = await take_long_tasks();
      console.log(
        `  figure  find across 3,000 segments: counter 1/3000 painted ${typed.counter} ms after typing, all 3000 marks ${typed.marks} ms; long tasks ${JSON.stringify(findTasks.map(Math.round))}`,
      );
      await page.getByRole("button", { name: "Replace", exact: true }).first().click();
      await page.getByRole("textbox", { name: "Replace with" }).fill("subject");
      started = Date.now();
      await page.getByRole("button", { name: "Replace all" }).click();
      await toast(page).getByText("Replaced 3000 matches").waitFor();
      const replaceMs = Date.now() - started;
      const replaced = (await segments_of(backend, "long")).filter((s) => s.text.includes("subject")).length;
      console.log(
        `  figure  replace all 3,000 matches: ${replaceMs} ms from the click to the toast (one store transaction); ${replaced} segments stored`,
      );
    } finally {
      await browser.close();
      await backend.stop();
    }
  });
}
