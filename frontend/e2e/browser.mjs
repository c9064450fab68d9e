// Debian's Chromium driven by playwright-core; never a downloaded browser.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const CHROMIUM = process.env.BREVO_CHROMIUM ?? "/usr/bin/chromium";

const FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** A fresh profile per call; `close()` removes it. */
export async function open_browser({ colorScheme = "light", locale = "en-US" } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "brevo-e2e-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    colorScheme,
    locale,
    viewport: { width: 1000, height: 700 },
  });
  return {
    context,
    async page() {
      return context.pages()[0] ?? (await context.newPage());
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Opens the tokened address and waits until the layout is drawn and the theme applied. */
export async function open_app(page, url) {
  await page.goto(url);
  await page.waitForSelector("nav[aria-label]");
  await page.waitForFunction(() => document.documentElement.hasAttribute("data-theme") && window.__brevoscribe);
}
