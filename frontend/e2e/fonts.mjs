// The page's fonts in the CJK languages, in Chromium and in the desktop window: Latin text (file
// names, English transcript text, numbers, the clocks) is drawn with the Latin face, not with the
// CJK face's own Latin letters, and the clocks have digits of equal advance.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { start_backend } from "./backend.mjs";
import { open_app, open_browser } from "./browser.mjs";
import { record_sql, seed } from "./history.mjs";
import { playwright_surface, start_window, until } from "./window.mjs";

/** The Latin face the bootstrap installs, and each language's CJK face. */
const LATIN_FACE = '"DejaVu Sans"';
const CJK = [
  { code: "zh-Hans", face: '"Noto Sans CJK SC"' },
  { code: "zh-Hant", face: '"Noto Sans CJK TC"' },
  { code: "ja", face: '"Noto Sans CJK JP"' },
  { code: "ko", face: '"Noto Sans CJK KR"' },
];

const SAMPLE = "Quarterly planning meeting 2026-03-14 0123456789";

const record = (wav) =>
  record_sql({
    id: "task-fonts",
    path: wav,
    name: "Quarterly planning.wav",
    completed: 1_760_000_000_000,
    segments: [
      { start: 0, end: 4000, speaker: 1, text: "Good morning everyone, and welcome to the planning meeting." },
      { start: 4100, end: 9000, speaker: 2, text: "我们先看一下上个季度的数据。" },
    ],
  });

/**
 * Page-side: for the element at `selector`, the width of `sample` in the element's own style, in
 * the same style with only the Latin face, and with only the CJK face; and the width of each digit
 * (eight of them in a row) in the element's own style.
 */
const PROBE = `(selector, sample, latin, cjk) => {
  const el = document.querySelector(selector);
  if (!el) return null;
  const width = (text, family) => {
    const c = el.cloneNode(false);
    c.removeAttribute("id");
    c.textContent = text;
    Object.assign(c.style, {
      position: "absolute", left: "0", top: "0", display: "inline-block", width: "auto", minWidth: "0",
      maxWidth: "none", whiteSpace: "pre", padding: "0", border: "0", margin: "0", visibility: "hidden",
    });
    if (family) c.style.fontFamily = family;
    el.parentElement.appendChild(c);
    const w = c.getBoundingClientRect().width;
    c.remove();
    return w;
  };
  return {
    family: getComputedStyle(el).fontFamily,
    numeric: getComputedStyle(el).fontVariantNumeric,
    own: width(sample),
    latin: width(sample, latin),
    cjk: width(sample, cjk),
    digits: [..."0123456789"].map((d) => width(d.repeat(8))),
  };
}`;

const SELECTORS = {
  "transcript text": "[data-group-index]",
  "paragraph clock": "[data-paragraph] > button:not([data-rename])",
  "player clock": "[data-player-time]",
};

/** Opens the record on `surface` and checks each CJK language's fonts there. */
async function check_fonts(surface, open_record) {
  await open_record();
  await until("the player's clock", () =>
    surface.evaluate(() => /\d:\d\d \/ \d+:\d\d/.test(document.querySelector("[data-player-time]")?.textContent ?? "")),
  );
  const problems = [];
  for (const { code, face } of CJK) {
    await surface.evaluate((c) => window.__brevoscribe.apply_ui_locale(c), code);
    await until(`the page in ${code}`, () => surface.evaluate((c) => document.documentElement.lang === c, code));
    for (const [what, selector] of Object.entries(SELECTORS)) {
      const probe = await surface.evaluate(PROBE, selector, SAMPLE, LATIN_FACE, face);
      assert.ok(probe, `${surface.kind} ${code}: no ${what} (${selector})`);
      // The probe tells the faces apart, else it proves nothing.
      assert.ok(
        Math.abs(probe.latin - probe.cjk) > 2,
        `${code}: the two faces measure alike: ${JSON.stringify(probe)}`,
      );
      if (Math.abs(probe.own - probe.latin) > 0.5)
        problems.push(
          `${surface.kind} ${code} ${what}: Latin measures ${probe.own} px, the Latin face ${probe.latin}, the CJK face ${probe.cjk} (font-family ${probe.family})`,
        );
      if (what !== "transcript text") {
        const [min, max] = [Math.min(...probe.digits), Math.max(...probe.digits)];
        if (max - min > 0.01)
          problems.push(
            `${surface.kind} ${code} ${what}: digits of unequal advance ${probe.digits.join(", ")} (${probe.numeric})`,
          );
      }
    }
  }
  assert.deepEqual(problems, []);
}

/** Two seconds of tone: the player then shows its clock rather than a missing-file message. */
function tone_wav(dir) {
  const wav = join(dir, "Quarterly planning.wav");
  execFileSync("sox", ["-n", "-r", "16000", "-c", "1", wav, "synth", "2", "sine", "440"]);
  return wav;
}

export function register_font_tests(test) {
  test("fonts: Latin text in the CJK languages uses the Latin face and the clocks tabular digits, in Chromium", async ({
    exe,
  }) => {
    const work = mkdtempSync(join(tmpdir(), "brevo-e2e-fonts-"));
    const backend = await start_backend(exe, { locale: "ja_JP.UTF-8" });
    const browser = await open_browser();
    try {
      await seed(backend, record(tone_wav(work)));
      const page = await browser.page();
      await open_app(page, backend.url);
      const surface = playwright_surface(page);
      await check_fonts(surface, async () => {
        await page.locator('a[href="/history"]').first().click();
        await page.locator('tr[data-task-id="task-fonts"] button').first().click();
      });
    } finally {
      await browser.close();
      await backend.stop();
      rmSync(work, { recursive: true, force: true });
    }
  });

  // Started in a Chinese locale: there the window's font matching, left a Latin face that is not
  // installed, takes the Chinese CJK face in its place, which a page switched to Chinese from
  // another system language never shows.
  test("window: Latin text in the CJK languages uses the Latin face and the clocks tabular digits", async ({ exe }) => {
    const work = mkdtempSync(join(tmpdir(), "brevo-e2e-fonts-"));
    const window = await start_window(exe, { locale: "zh_CN.UTF-8" });
    const { surface } = window;
    try {
      await seed(window.backend, record(tone_wav(work)));
      await until("the layout", () =>
        surface.evaluate(() =>
          Boolean(document.querySelector("nav[aria-label]") && window.__brevoscribe?.theme().ready),
        ),
      );
      await check_fonts(surface, async () => {
        await surface.click("css", 'a[href="/history"]');
        await until("the record's row", () =>
          surface.evaluate(() => Boolean(document.querySelector('tr[data-task-id="task-fonts"] button'))),
        );
        await surface.click("css", 'tr[data-task-id="task-fonts"] button');
      });
    } finally {
      await window.stop();
      rmSync(work, { recursive: true, force: true });
    }
  });
}
