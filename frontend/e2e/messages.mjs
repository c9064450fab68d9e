// The longest message each language shows, and the checks that a message up leaves the screens'
// controls and a strip of the title bar (the window's drag region) free.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { transformSync } from "esbuild";

const LOCALES_DIR = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "i18n", "locales");

/** The two window sizes the screens are checked at: the one the window opens with, and a small one. */
export const WINDOW_SIZES = [
  { name: "1000x700", width: 1000, height: 700 },
  { name: "800x600", width: 800, height: 600 },
];

/** Where a message must move nothing: the window's first size down to where the bar gets tight. */
export const STILL_SIZES = [
  ...WINDOW_SIZES,
  { name: "700x600", width: 700, height: 600 },
  { name: "648x600", width: 648, height: 600 },
];

/** The drag strip the title bar keeps beside a message, at the least (px). */
export const MIN_DRAG_STRIP = 120;

// Messages other than the error texts (every one of which a failed command can show).
const MESSAGE_KEYS = [
  "transcription:gpuFallback",
  "update:recordingActive",
  "recording:savedHint",
  "history:batchDeletePartial",
  "history:batchExportPartial",
  "history:exportFailed",
  "history:fileNameEmpty",
  "history:replacedCount",
  "update:error.check",
  "update:error.download",
  "update:error.relaunch",
  "settings:update.latest",
  "settings:about.copyFailed",
  "settings:models.locationUpdated",
  "settings:models.downloadComplete",
  "account:credentialsRequired",
  "byok:testSuccess",
];

const LOCALE_FILES = { en: "en", "zh-Hans": "zh-Hans", "zh-Hant": "zh-Hant", ja: "ja", ko: "ko" };

/** The page's text table of a language, read from its source. */
async function locale_table(code) {
  const source = readFileSync(join(LOCALES_DIR, `${LOCALE_FILES[code]}.ts`), "utf8");
  const { code: js } = transformSync(source, { loader: "ts", format: "esm" });
  return (await import(`data:text/javascript;base64,${Buffer.from(js).toString("base64")}`)).default;
}

/**
 * Every message text of a language as a user can meet it: the error texts, and the other messages
 * with their blanks filled as widely as they come (a partial delete names its longest reason).
 */
export async function message_texts(code) {
  const table = await locale_table(code);
  const errors = Object.values(table.errors);
  // A partial delete gives the reason of a failed delete: a store or file error.
  const longest_error = Object.entries(table.errors)
    .filter(([code]) => /^4(00|10)/.test(code))
    .map(([, text]) => text)
    .reduce((a, b) => (b.length > a.length ? b : a));
  const fill = (text) =>
    text.replace(/\{\{(\w+)\}\}/g, (_, name) =>
      name === "reason"
        ? longest_error
        : ["count", "deleted", "failed", "exported", "empty"].includes(name)
          ? "12"
          : "Quarterly planning meeting with the whole team.wav",
    );
  const texts = [...errors];
  for (const entry of MESSAGE_KEYS) {
    const [ns, key] = entry.split(":");
    const keys = Object.keys(table[ns] ?? {}).filter((k) => k === key || k.startsWith(`${key}_`));
    if (keys.length === 0) throw new Error(`${code}: no text for ${entry}`);
    texts.push(...keys.map((k) => fill(table[ns][k])));
  }
  return texts;
}

/** Run in the page: the text that takes the most room in the message's font. */
export function widest_text(texts) {
  const context = document.createElement("canvas").getContext("2d");
  context.font = `14px ${getComputedStyle(document.body).fontFamily}`;
  return texts.reduce((a, b) => (context.measureText(b).width > context.measureText(a).width ? b : a));
}

/** The language code of a POSIX locale name the tour runs under. */
export const page_code = (locale) =>
  ({ en_US: "en", zh_CN: "zh-Hans", zh_TW: "zh-Hant", ja_JP: "ja", ko_KR: "ko" })[locale.slice(0, 5)];

/**
 * Run in the page with a message up: the widest run of the title bar's top line (through the middle
 * of its buttons) that no button and no message covers, and whether the page has the bar itself at
 * that run's middle, which drags the window. While a dialog is open nothing drags it.
 */
export function drag_strip() {
  const bar = document.querySelector("[data-drag-region]");
  // A dialog's backdrop covers the whole window, the bar included, message or not.
  if (document.querySelector('[aria-modal="true"]')) return { width: 0, drags: false, dialog: true };
  const y = 19;
  const blockers = [...bar.querySelectorAll("button"), ...document.querySelectorAll("[data-toast-kind]")]
    .map((el) => el.getBoundingClientRect())
    .filter((r) => r.width > 0 && r.top <= y && r.bottom >= y)
    .map((r) => [r.left, r.right])
    .sort((a, b) => a[0] - b[0]);
  let best = { left: 0, width: 0 };
  let x = 0;
  for (const [left, right] of [...blockers, [window.innerWidth, window.innerWidth]]) {
    if (left - x > best.width) best = { left: x, width: left - x };
    x = Math.max(x, right);
  }
  const middle = document.elementFromPoint(best.left + best.width / 2, y);
  return { width: Math.floor(best.width), drags: middle === bar };
}

/** Run in the page: where lines of `css`'s text break inside a word (a letter on both sides). */
export function breaks_inside_words(css) {
  const element = document.querySelector(css);
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  const chars = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let i = 0; i < node.length; i += 1) {
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const box = range.getBoundingClientRect();
      chars.push({ char: node.data[i], top: box.width > 0 ? Math.round(box.top) : null });
    }
  }
  const inside = [];
  let lastTop = null;
  for (let i = 0; i < chars.length; i += 1) {
    const { top } = chars[i];
    if (top === null) continue;
    if (lastTop !== null && top > lastTop + 2) {
      const before = chars[i - 1]?.char ?? " ";
      const after = chars[i].char;
      if (/[\p{L}\p{N}]/u.test(before) && /[\p{L}\p{N}]/u.test(after)) {
        const text = chars.map((c) => c.char).join("");
        inside.push(`${text.slice(Math.max(0, i - 6), i)}|${text.slice(i, i + 6)}`);
      }
    }
    lastTop = top;
  }
  return inside;
}

/**
 * Run in the page: the box of every visible control outside the message, in document order, to
 * the pixel. Two reads are equal when no control moved, came or went in between.
 */
export function control_boxes() {
  const controls = document.querySelectorAll(
    'button, a[href], input, select, textarea, [role="button"], [role="checkbox"], [role="switch"], [role="tab"], [contenteditable="plaintext-only"], [contenteditable="true"], [tabindex]:not([tabindex="-1"])',
  );
  const message = document.querySelector("[data-toast-frame], [data-toast-kind]");
  const boxes = [];
  for (const control of controls) {
    if (message?.contains(control)) continue;
    const r = control.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    const label = (control.getAttribute("aria-label") ?? control.textContent.trim()).slice(0, 24);
    boxes.push(`${control.tagName.toLowerCase()} "${label}" ${r.left},${r.top} ${r.width}x${r.height}`);
  }
  return boxes;
}

/** Run in the page: settles once two more frames were laid out and painted. */
export const two_frames = () =>
  new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));

/** The lines of `before` that `after` lacks, and the other way round: what moved, came or went. */
export function moved(before, after) {
  const gone = before.filter((b) => !after.includes(b));
  const came = after.filter((a) => !before.includes(a));
  return [...gone.map((b) => `was ${b}`), ...came.map((a) => `now ${a}`)];
}
