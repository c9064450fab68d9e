// Screenshots of every screen in the five languages and both themes, for a person to look at:
// the sidebar's addresses lead everywhere, whatever the language. Written to e2e/artifacts/screens.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { record_sql, seed } from "./history.mjs";

export const SCREEN_LOCALES = ["en_US.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8", "ja_JP.UTF-8", "ko_KR.UTF-8"];

const RECORD = {
  id: "task-screens",
  path: "/nonexistent/Quarterly planning meeting with the whole team.wav",
  name: "Quarterly planning meeting with the whole team.wav",
  completed: 1_760_000_000_000,
  segments: [
    { start: 0, end: 4000, speaker: 1, text: "Good morning everyone, and welcome to the quarterly planning meeting." },
    { start: 4100, end: 9000, speaker: 2, text: "Thank you. Let us start with the numbers of the last quarter." },
    { start: 9100, end: 12000, speaker: 1, text: "我们先看一下上个季度的数据。" },
  ],
};

export const seed_screens = (backend) => seed(backend, record_sql(RECORD));

/**
 * The languages and themes a run pictures: every pair when BREVO_E2E_FULL_TOUR=1, else two that
 * between them show the longest texts (English) and a script of its own (Korean) in both themes.
 */
export function tour_plan() {
  // BREVO_E2E_TOUR_LOCALES (for instance "ja_JP,ko_KR") splits the full tour across runs.
  const only = process.env.BREVO_E2E_TOUR_LOCALES?.split(",");
  if (process.env.BREVO_E2E_FULL_TOUR === "1")
    return SCREEN_LOCALES.filter((locale) => !only || only.includes(locale.slice(0, 5))).map((locale) => ({
      locale,
      schemes: ["light", "dark"],
    }));
  return [
    { locale: "en_US.UTF-8", schemes: ["light"] },
    { locale: "ko_KR.UTF-8", schemes: ["dark"] },
  ];
}

/**
 * Run in the page with a message up: the controls under the message, described (tag, label and
 * box), for every visible control whose seen part shares area with the message's, and what is drawn
 * over the message if anything is. Empty when the message hides none and nothing hides it.
 */
export function controls_under_message() {
  const message = document.querySelector("[data-toast-kind]");
  if (!message) return ["no message shown"];
  const m = message.getBoundingClientRect();
  // Nothing is drawn over the message, a dialog's dimmed backdrop included.
  const top = document.elementFromPoint((m.left + m.right) / 2, (m.top + m.bottom) / 2);
  const covered =
    top && !message.contains(top) ? [`message drawn under ${top.tagName.toLowerCase()}.${top.className}`] : [];
  const controls = document.querySelectorAll(
    'button, a[href], input, select, textarea, [role="button"], [role="checkbox"], [role="switch"], [role="tab"], [contenteditable="plaintext-only"], [contenteditable="true"], [tabindex]:not([tabindex="-1"])',
  );
  // The part of a control that can be seen: its box cut by every box that clips what it holds (a
  // list scrolled so that a row lies partly above its top shows only the rest of the row).
  const seen = (control) => {
    const b = control.getBoundingClientRect();
    let r = { left: b.left, top: b.top, right: b.right, bottom: b.bottom };
    for (let el = control.parentElement; el; el = el.parentElement) {
      if (getComputedStyle(el).overflow === "visible") continue;
      const c = el.getBoundingClientRect();
      r = {
        left: Math.max(r.left, c.left),
        top: Math.max(r.top, c.top),
        right: Math.min(r.right, c.right),
        bottom: Math.min(r.bottom, c.bottom),
      };
    }
    return { ...r, width: r.right - r.left, height: r.bottom - r.top };
  };
  const hidden = [...covered];
  for (const control of controls) {
    if (message.contains(control)) continue;
    const r = seen(control);
    if (r.width <= 0 || r.height <= 0 || getComputedStyle(control).visibility === "hidden") continue;
    if (r.left < m.right && m.left < r.right && r.top < m.bottom && m.top < r.bottom) {
      const label = control.getAttribute("aria-label") ?? control.textContent.trim().slice(0, 30);
      hidden.push(
        `${control.tagName.toLowerCase()} "${label}" at ${Math.round(r.left)},${Math.round(r.top)} ${Math.round(r.width)}x${Math.round(r.height)}`,
      );
    }
  }
  return hidden;
}

/**
 * Visits each screen and settings page and saves a picture of each through `shot(name)`:
 * `go(href)` follows a sidebar link, `click(css)` presses an element, `scroll(css, top)` scrolls a
 * screen, `key(name)` presses a key. `message(name)`, when given, raises a message on the screen,
 * saves a picture with it and checks that it hides no control.
 */
export async function tour({ go, click, scroll, key, open_record, open_find, shot, settle, message = async () => {} }) {
  for (const href of ["/", "/tasks", "/history", "/recording", "/mcp", "/settings", "/profile"]) {
    await go(href);
    await settle();
    await shot(href === "/" ? "home" : href.slice(1));
    await message(href === "/" ? "home" : href.slice(1));
  }
  // The settings pages: the rest of the index page, the contact dialog, speech models, AI services
  // and a new provider's form.
  const settings = '[data-screen="settings"]';
  await go("/settings");
  await settle();
  await scroll(settings, false);
  await settle();
  await shot("settings-end");
  await message("settings-end");
  await click('[data-settings-link="contact"]');
  await settle();
  await shot("settings-contact");
  await message("settings-contact");
  await key("Escape");
  await scroll(settings, true);
  await click('[data-settings-link="models"]');
  await settle();
  await shot("settings-models");
  await message("settings-models");
  await go("/settings");
  await settle();
  await click('[data-settings-link="ai"]');
  await settle();
  await shot("settings-ai");
  await message("settings-ai");
  await click("[data-provider-new]");
  await settle();
  await shot("settings-ai-provider");
  await message("settings-ai-provider");

  await go("/history");
  await open_record();
  await settle();
  await shot("transcript");
  await message("transcript");
  await open_find();
  await settle();
  await shot("transcript-find");
  await message("transcript-find");
}

export function screens_dir(artifacts, surface) {
  const dir = join(artifacts, "screens", surface);
  mkdirSync(dir, { recursive: true });
  return dir;
}
