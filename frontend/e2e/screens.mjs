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
  if (process.env.BREVO_E2E_FULL_TOUR === "1")
    return SCREEN_LOCALES.map((locale) => ({ locale, schemes: ["light", "dark"] }));
  return [
    { locale: "en_US.UTF-8", schemes: ["light"] },
    { locale: "ko_KR.UTF-8", schemes: ["dark"] },
  ];
}

/**
 * Visits each screen and settings page and saves a picture of each through `shot(name)`:
 * `go(href)` follows a sidebar link, `click(css)` presses an element, `scroll(css, top)` scrolls a
 * screen, `key(name)` presses a key.
 */
export async function tour({ go, click, scroll, key, open_record, open_find, shot, settle }) {
  for (const href of ["/", "/tasks", "/history", "/recording", "/mcp", "/settings", "/profile"]) {
    await go(href);
    await settle();
    await shot(href === "/" ? "home" : href.slice(1));
  }
  // The settings pages: the rest of the index page, the contact dialog, speech models, AI services
  // and a new provider's form.
  const settings = '[data-screen="settings"]';
  await go("/settings");
  await settle();
  await scroll(settings, false);
  await settle();
  await shot("settings-end");
  await click('[data-settings-link="contact"]');
  await settle();
  await shot("settings-contact");
  await key("Escape");
  await scroll(settings, true);
  await click('[data-settings-link="models"]');
  await settle();
  await shot("settings-models");
  await go("/settings");
  await settle();
  await click('[data-settings-link="ai"]');
  await settle();
  await shot("settings-ai");
  await click("[data-provider-new]");
  await settle();
  await shot("settings-ai-provider");

  await go("/history");
  await open_record();
  await settle();
  await shot("transcript");
  await open_find();
  await settle();
  await shot("transcript-find");
}

export function screens_dir(artifacts, surface) {
  const dir = join(artifacts, "screens", surface);
  mkdirSync(dir, { recursive: true });
  return dir;
}
