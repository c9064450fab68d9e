// The keyboard as a user without a mouse meets it: the update dialog and the model set-up overlay
// hold the focus (Chromium and the desktop window), the menus answer arrow keys, and every
// focused control shows a ring that stands out from what lies around it, in both themes.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { start_backend } from "./backend.mjs";
import { open_app, open_browser } from "./browser.mjs";
import { record_sql, seed } from "./history.mjs";
import { make_key, release_setup } from "./settings_scenarios.mjs";
import { playwright_surface, start_window, until } from "./window.mjs";

// The first file of the first download is refused for good: the download fails at once.
const FAIL_FIRST_FILE = { "config.yaml": ["status:404"] };
const UPDATE = '[data-testid="update-dialog"]';
const OVERLAY = '[data-testid="model-setup-overlay"]';

/** Page-side: where the focus is, told as the layer `selector` holding it or not. */
const FOCUS_PLACE = `(selector) => {
  const el = document.activeElement;
  const layer = document.querySelector(selector);
  return {
    layer: layer !== null,
    inside: !!layer && layer.contains(el),
    body: !el || el === document.body,
    inMain: !!el && !!el.closest("main"),
    what: el ? el.tagName + " " + (el.getAttribute("aria-label") ?? el.textContent ?? "").trim().slice(0, 40) : "none",
  };
}`;

const focus_place = (surface, selector) => surface.evaluate(FOCUS_PLACE, selector);
const current_screen = (surface) =>
  surface.evaluate(() => document.querySelector('nav a[aria-current="page"]')?.getAttribute("href") ?? null);

/** Tab and Shift+Tab, 20 times each: the focus never leaves the layer. */
async function tabs_stay_inside(surface, selector, what) {
  for (const shift of [false, true]) {
    for (let i = 0; i < 20; i += 1) {
      await surface.press("Tab", { shift });
      const place = await focus_place(surface, selector);
      assert.ok(place.inside, `${what}: ${shift ? "Shift+" : ""}Tab ${i + 1} put the focus on ${place.what}`);
    }
  }
}

/** The sidebar's `href` link behind the layer cannot take the focus, so Enter does not switch the screen. */
async function sidebar_is_out_of_reach(surface, selector, href, what) {
  const before = await current_screen(surface);
  await surface.evaluate((h) => document.querySelector(`nav a[href="${h}"]`).focus(), href);
  const place = await focus_place(surface, selector);
  assert.ok(place.inside, `${what}: the sidebar's ${href} took the focus (${place.what})`);
  await surface.press("Enter");
  // The screen would switch at once; whatever the Enter did in the layer is given a moment to show.
  await surface.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 200))));
  assert.equal(await current_screen(surface), before, `${what}: Enter behind the layer switched the screen`);
}

/**
 * The update dialog, raised at start by an offer this copy cannot install: the focus goes in, Tab
 * stays in, Escape closes it and the focus lands on the screen's first control; after a reload it
 * is up again, and the sidebar behind it is out of the keyboard's reach.
 */
async function update_dialog_scenario(surface, reload, what) {
  await until("the update dialog's refusal", () =>
    surface.evaluate(() => document.querySelector('[data-testid="update-error"]') !== null),
  );
  const opened = await until(
    `${what}: focus in the update dialog`,
    async () => {
      const place = await focus_place(surface, UPDATE);
      return place.inside ? place : null;
    },
    5000,
  ).catch(async () => focus_place(surface, UPDATE));
  assert.ok(opened.inside, `${what}: the focus stayed on ${opened.what} when the dialog opened`);
  await tabs_stay_inside(surface, UPDATE, what);
  await surface.press("Escape");
  await until(`${what}: the dialog closed by Escape`, async () => !(await focus_place(surface, UPDATE)).layer, 5000);
  const after = await focus_place(surface, UPDATE);
  assert.ok(!after.body && after.inMain, `${what}: after closing, the focus is on ${after.what}`);

  await reload();
  await until("the update dialog again", () =>
    surface.evaluate(() => document.querySelector('[data-testid="update-error"]') !== null),
  );
  await sidebar_is_out_of_reach(surface, UPDATE, "/history", what);
}

/**
 * The model set-up overlay after a failed first download: the focus is in it, Tab stays in it,
 * the sidebar is out of reach; the contact dialog over it gives the focus back to its opener.
 */
async function failed_overlay_scenario(surface, what) {
  await until(
    "the overlay's failure",
    () =>
      surface.evaluate(
        () => document.querySelector('[data-testid="model-setup-overlay"]')?.querySelectorAll("button").length === 2,
      ),
    60000,
  );
  const place = await focus_place(surface, OVERLAY);
  assert.ok(place.inside, `${what}: the focus is on ${place.what}, outside the overlay`);
  await tabs_stay_inside(surface, OVERLAY, what);
  await surface.press("Escape");
  assert.ok((await focus_place(surface, OVERLAY)).layer, `${what}: the overlay has no close, Escape keeps it`);

  // From Contact, the sidebar's Settings link cannot take the focus: the Enter opens the contact
  // dialog over the overlay, and Escape closes it with the focus back on Contact.
  await surface.evaluate(() => {
    const overlay = document.querySelector('[data-testid="model-setup-overlay"]');
    [...overlay.querySelectorAll("button")].find((b) => b.textContent === "Contact us").focus();
  });
  await sidebar_is_out_of_reach(surface, OVERLAY, "/settings", what);
  await until("the contact dialog", () =>
    surface.evaluate(() => document.querySelector('[aria-labelledby="contact-author-title"]') !== null),
  );
  await surface.press("Escape");
  const back = await until("the contact dialog gone", async () => {
    const p = await focus_place(surface, OVERLAY);
    const open = await surface.evaluate(
      () => document.querySelector('[aria-labelledby="contact-author-title"]') !== null,
    );
    return open ? null : p;
  });
  assert.ok(
    back.inside && back.what.endsWith("Contact us"),
    `${what}: after the contact dialog, focus on ${back.what}`,
  );
}

/** A second of silence as 16-bit mono WAV: something the player can open. */
function silent_wav(dir) {
  const rate = 16000;
  const data = Buffer.alloc(rate * 2);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  const path = join(dir, "Standup.wav");
  writeFileSync(path, Buffer.concat([header, data]));
  return path;
}

const RECORD = (path) => ({
  id: "task-keys",
  path,
  name: "Standup.wav",
  completed: 1_760_000_000_000,
  segments: [
    { start: 0, end: 400, speaker: 1, text: "Morning all." },
    { start: 500, end: 900, speaker: 2, text: "Morning." },
  ],
});

async function open_record(page) {
  await page.getByRole("link", { name: "History" }).click();
  await page.getByRole("button", { name: "Standup.wav" }).click();
  await page.waitForSelector('[data-group-index="1"]');
}

const focused_text = (page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");
/** The menus open beside `button` (its own menu is drawn next to it). */
const menu_count = (button) => button.locator("xpath=..").locator('[role="menu"]').count();

/**
 * Page-side: the focused element's ring against the colour next to it, { what, width, style,
 * ratio }. An outline drawn outside the control (offset 0 or more) lies on its parent's
 * background; one drawn inside lies on the control's own.
 */
const FOCUS_RING = `() => {
  // A native input drawn by its sibling (the checkbox) shows its focus on that sibling.
  const focused = document.activeElement;
  const invisible = getComputedStyle(focused).opacity === "0" && focused.nextElementSibling;
  const el = invisible ? focused.nextElementSibling : focused;
  const parse = (c) => {
    const m = c.match(/rgba?\\(([^)]+)\\)/);
    if (!m) return null;
    const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const over = (top, under) => {
    const a = top.a + under.a * (1 - top.a);
    const mix = (k) => (top[k] * top.a + under[k] * under.a * (1 - top.a)) / a;
    return { r: mix("r"), g: mix("g"), b: mix("b"), a };
  };
  const background = (from) => {
    const layers = [];
    for (let e = from; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c && c.a > 0) {
        layers.push(c);
        if (c.a >= 1) break;
      }
    }
    let bg = { r: 255, g: 255, b: 255, a: 1 };
    for (let i = layers.length - 1; i >= 0; i -= 1) bg = over(layers[i], bg);
    return bg;
  };
  const lum = (c) => {
    const ch = (v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
  };
  const s = getComputedStyle(el);
  const next = parseFloat(s.outlineOffset) < 0 ? background(el) : background(el.parentElement);
  const ring = parse(s.outlineColor);
  const [x, y] = [lum(over(ring, next)), lum(next)].sort((p, q) => q - p);
  const name = (focused.getAttribute("aria-label") ?? focused.getAttribute("placeholder") ?? focused.textContent ?? "").trim();
  const role = focused.getAttribute("role") ?? focused.getAttribute("type");
  return {
    what: focused.tagName.toLowerCase() + (role ? "[" + role + "]" : "") + " " + name.slice(0, 40),
    width: parseFloat(s.outlineWidth),
    style: s.outlineStyle,
    ratio: Math.round(((x + 0.05) / (y + 0.05)) * 100) / 100,
  };
}`;

/** Faults of the focused element's ring: a style, at least 2 px, and 3:1 against its neighbour. */
async function ring_fault(page) {
  const ring = await page.evaluate(`(${FOCUS_RING})()`);
  const ok = ring.style !== "none" && ring.width >= 2 && ring.ratio >= 3;
  return ok ? null : `${ring.what}: ${ring.style} ${ring.width}px at ${ring.ratio}:1`;
}

/** Tabs round the whole page once, from wherever the focus starts, and answers every ring fault. */
async function tab_tour_faults(page, where) {
  await page.evaluate(() => {
    for (const el of document.querySelectorAll("[data-tour-key]")) delete el.dataset.tourKey;
    document.activeElement?.blur();
  });
  const faults = [];
  const seen = new Set();
  for (let i = 0; i < 100; i += 1) {
    await page.keyboard.press("Tab");
    const key = await page.evaluate(() => {
      const el = document.activeElement;
      // Past the last control the focus leaves the page for a moment; the next Tab starts over.
      if (!el || el === document.body) return "";
      el.dataset.tourKey ??= String(Math.random());
      return el.dataset.tourKey;
    });
    if (key === "") continue;
    if (seen.has(key)) break;
    seen.add(key);
    const fault = await ring_fault(page);
    if (fault) faults.push(`${where}: ${fault}`);
  }
  assert.ok(seen.size > 3, `${where}: the Tab tour reached only ${seen.size} controls`);
  return faults;
}

export function register_keyboard_tests(test) {
  test("keyboard: the update dialog holds the focus, closes on Escape, and the page behind is out of reach, in Chromium", async ({
    exe,
  }) => {
    const setup = await release_setup(exe, { version: "0.4.5", key: make_key(), installed: false });
    const backend = await start_backend(setup.exe, { extraEnv: setup.env, toolsFrom: exe });
    const browser = await open_browser();
    try {
      const page = await browser.page();
      await open_app(page, backend.url);
      await update_dialog_scenario(playwright_surface(page), () => open_app(page, backend.url), "Chromium");
    } finally {
      await browser.close();
      await backend.stop();
      await setup.close();
    }
  });

  test("keyboard: the update dialog holds the focus in the desktop window", async ({ exe }) => {
    const setup = await release_setup(exe, { version: "0.4.5", key: make_key(), installed: false });
    const window = await start_window(setup.exe, { extraEnv: setup.env, toolsFrom: exe });
    try {
      const reload = async () => {
        await window.surface.evaluate(() => location.reload());
        await until("the page again", () =>
          window.surface.evaluate(() => document.querySelector("nav[aria-label]") !== null).catch(() => false),
        );
      };
      await update_dialog_scenario(window.surface, reload, "window");
    } finally {
      await window.stop();
      await setup.close();
    }
  });

  test("keyboard: the model set-up overlay holds the focus and names its bar, in Chromium", async ({ exe }) => {
    // While the first file stalls the overlay shows its progress and has no control at all.
    const stalled = await start_backend(exe, { models: "hub", hubScript: { "config.yaml": ["stall"] } });
    const failed = await start_backend(exe, { models: "hub", hubScript: FAIL_FIRST_FILE });
    const browser = await open_browser();
    try {
      const page = await browser.page();
      await open_app(page, stalled.url);
      const bar = page.getByTestId("model-setup-overlay").getByRole("progressbar");
      await bar.waitFor();
      assert.equal(await bar.getAttribute("aria-label"), "Download");
      const surface = playwright_surface(page);
      const place = await focus_place(surface, OVERLAY);
      assert.ok(place.inside, `the focus is on ${place.what}, outside the overlay`);
      await tabs_stay_inside(surface, OVERLAY, "overlay without controls");
      await sidebar_is_out_of_reach(surface, OVERLAY, "/settings", "overlay without controls");

      await open_app(page, failed.url);
      await failed_overlay_scenario(surface, "Chromium");
    } finally {
      await browser.close();
      await stalled.stop();
      await failed.stop();
    }
  });

  test("keyboard: the model set-up overlay holds the focus in the desktop window", async ({ exe }) => {
    const window = await start_window(exe, { models: "hub", hubScript: FAIL_FIRST_FILE });
    try {
      await failed_overlay_scenario(window.surface, "window");
    } finally {
      await window.stop();
    }
  });

  test("keyboard: the export and playback-rate menus open on Enter or Space and answer the arrow keys", async ({
    exe,
  }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    const work = mkdtempSync(join(tmpdir(), "brevo-e2e-keys-"));
    try {
      await seed(backend, record_sql(RECORD(silent_wav(work))));
      const page = await browser.page();
      await open_app(page, backend.url);
      await open_record(page);
      const menus = [
        {
          button: page.getByRole("button", { name: "Export", exact: true }),
          items: ["SRT subtitles", "TXT text", "Word document"],
        },
        {
          button: page.getByRole("button", { name: "Playback speed" }),
          items: ["0.5×", "0.75×", "1×", "1.25×", "1.5×", "2×"],
        },
      ];
      for (const { button, items } of menus) {
        await until("the menu button enabled", () => button.isEnabled());
        for (const key of ["Enter", " "]) {
          await button.focus();
          await page.keyboard.press(key === " " ? "Space" : key);
          assert.equal(await menu_count(button), 1, `${items[0]}…: ${key} opens the menu`);
          assert.equal(await focused_text(page), items[0], `${key} puts the focus on the first item`);
          const walk = [];
          for (const arrow of ["ArrowDown", "ArrowUp", "ArrowUp", "Home", "End"]) {
            await page.keyboard.press(arrow);
            walk.push(await focused_text(page));
          }
          assert.deepEqual(walk, [items[1], items[0], items.at(-1), items[0], items.at(-1)]);
          await page.keyboard.press("Escape");
          assert.equal(await menu_count(button), 0, "Escape closes the menu");
          assert.ok(await button.evaluate((b) => b === document.activeElement), "the focus is back on the button");
        }
      }
    } finally {
      await browser.close();
      await backend.stop();
      rmSync(work, { recursive: true, force: true });
    }
  });

  test("keyboard: every focused control and menu item shows a 2 px ring at 3:1, light and dark, in Chromium", async ({
    exe,
  }) => {
    const backend = await start_backend(exe);
    const browser = await open_browser();
    const work = mkdtempSync(join(tmpdir(), "brevo-e2e-rings-"));
    try {
      await seed(backend, record_sql(RECORD(silent_wav(work))));
      const page = await browser.page();
      await open_app(page, backend.url);
      const faults = [];
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.waitForFunction((s) => document.documentElement.dataset.theme === s, scheme);
        await page.getByRole("link", { name: "Transcription" }).click();
        await page.getByTestId("import-card").waitFor();
        faults.push(...(await tab_tour_faults(page, `home, ${scheme}`)));
        for (const [link, ready] of [
          ["History", '[data-task-id="task-keys"]'],
          ["Settings", "select"],
          ["Account", 'input[type="email"]'],
        ]) {
          await page.getByRole("link", { name: link }).click();
          await page.waitForSelector(ready);
          faults.push(...(await tab_tour_faults(page, `${link}, ${scheme}`)));
        }
        // The transcript with its find bar and the replace row open.
        await page.getByRole("link", { name: "History" }).click();
        await page.getByRole("button", { name: "Standup.wav" }).click();
        await page.waitForSelector('[data-group-index="1"]');
        await page.getByRole("button", { name: "Find", exact: true }).click();
        const bar = page.getByRole("dialog", { name: "Find" });
        if ((await page.getByRole("textbox", { name: "Replace with" }).count()) === 0) {
          await bar.locator("button[aria-expanded]").click();
        }
        faults.push(...(await tab_tour_faults(page, `transcript, ${scheme}`)));
        for (const name of ["Export", "Playback speed"]) {
          const button = page.getByRole("button", { name });
          await until("the menu button enabled", () => button.isEnabled());
          await button.focus();
          await page.keyboard.press("Enter");
          const count = await page.locator('[role="menu"] [role^="menuitem"]').count();
          for (let i = 0; i < count; i += 1) {
            const fault = await ring_fault(page);
            if (fault) faults.push(`${name} menu, ${scheme}: ${fault}`);
            await page.keyboard.press("ArrowDown");
          }
          await page.keyboard.press("Escape");
        }
      }
      assert.deepEqual(faults, []);
    } finally {
      await browser.close();
      await backend.stop();
      rmSync(work, { recursive: true, force: true });
    }
  });
}
