// End-to-end suite: the built page in Debian's Chromium against the real back end, headless.
// Run with `npm run test:e2e` after building the front end and then the executable.
// Screenshots land in e2e/artifacts/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { jwt_with_exp, ok, refusal, start_account_server } from "./account_server.mjs";
import { find_executable, start_backend } from "./backend.mjs";
import { CHROMIUM, open_app, open_browser } from "./browser.mjs";
import { CHECK_CONTRAST, LARGE_RATIO, NORMAL_RATIO, describe_offenders, expect_readable } from "./contrast.mjs";
import { register_font_tests } from "./fonts.mjs";
import { start_chat_provider, start_keyring } from "./byok_fixtures.mjs";
import { record_sql, register_history_tests, seed } from "./history.mjs";
import { start_sound_server } from "./recording_support.mjs";
import { register as register_settings_scenarios } from "./settings_scenarios.mjs";
import { register_ai_tests } from "./ai.mjs";
import { register_ai_real_tests } from "./ai_real.mjs";
import { register_a11y_tests } from "./a11y.mjs";
import { main_road } from "./main_road.mjs";
import { controls_under_message, screens_dir, seed_screens, tour, tour_plan } from "./screens.mjs";
import {
  breaks_inside_words,
  drag_strip,
  message_texts,
  MIN_DRAG_STRIP,
  page_code,
  two_frames,
  widest_text,
  WINDOW_SIZES,
} from "./messages.mjs";
import { playwright_surface, start_window, until } from "./window.mjs";
import { register_window_figures } from "./window_figures.mjs";
import { register_message_tests } from "./message_scenarios.mjs";
import { register_keyboard_tests } from "./keyboard.mjs";
import { transcript_edges } from "./transcript_edges.mjs";

const artifacts = join(dirname(fileURLToPath(import.meta.url)), "artifacts");

/** The user's pick in the save dialog, which a headless back end cannot show: answered for the page. */
async function pick_save_path(page, path) {
  await page.route(
    (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:dialog|save")}`,
    (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(path) }),
  );
}

/** Runs the page's own log export, as the contact dialog's button does, and waits for its toast. */
async function export_logs_from_page(page) {
  await page.evaluate(() => window.__brevoscribe.export_logs_to_file("Export logs", "Exported"));
  await page.waitForSelector("[data-toast-kind]");
}

const LOCALES = [
  { env: "en_US.UTF-8", code: "en", navigation: "Main navigation", settings: "Settings" },
  { env: "zh_CN.UTF-8", code: "zh-Hans", navigation: "主导航", settings: "设置" },
  { env: "zh_TW.UTF-8", code: "zh-Hant", navigation: "主導覽", settings: "設定" },
  { env: "ja_JP.UTF-8", code: "ja", navigation: "メインナビゲーション", settings: "設定" },
  { env: "ko_KR.UTF-8", code: "ko", navigation: "주 탐색", settings: "설정" },
];

async function expect_locale(page, locale) {
  await page.waitForFunction((code) => document.documentElement.lang === code, locale.code);
  assert.equal(await page.title(), "Brevoscribe");
  assert.equal(await page.getAttribute("nav", "aria-label"), locale.navigation);
  assert.ok(await page.getByRole("link", { name: locale.settings }).isVisible(), `sidebar entry ${locale.settings}`);
}

/** The main window's visibility once it turns true, or its last answer at a 10 s deadline. */
async function window_visible_soon(backend) {
  const deadline = Date.now() + 10000;
  for (;;) {
    const visible = await backend.invoke("plugin:window|is_visible", { label: "main" });
    if (visible.body === true || Date.now() > deadline) return visible;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const toast_text = (page) => page.locator("[data-toast-kind]").innerText();

/** The user's pick in the open dialog, which a headless back end cannot show: answered for the page. */
async function answer_open_dialog(page, paths) {
  await page.unroute((url) => url.pathname === `/ipc/${encodeURIComponent("plugin:dialog|open")}`);
  await page.route(
    (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:dialog|open")}`,
    (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(paths) }),
  );
}

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

// --- the tests --------------------------------------------------------------------------------

for (const locale of LOCALES) {
  test(`boots in ${locale.code} from the environment (LANG=${locale.env})`, async ({ exe }) => {
    const backend = await start_backend(exe, { locale: locale.env });
    const browser = await open_browser();
    try {
      const page = await browser.page();
      await open_app(page, backend.url);
      await expect_locale(page, locale);
      // The page shows the hidden window once its theme is applied: that call may still be on
      // its way when the sidebar is already painted, so it is waited for (with a deadline).
      assert.deepEqual(await window_visible_soon(backend), { status: 200, body: true });
    } finally {
      await browser.close();
      await backend.stop();
    }
  });
}

test("boots in each language stored with set_ui_locale, and switches live", async ({ exe }) => {
  const backend = await start_backend(exe, { locale: "en_US.UTF-8" });
  const browser = await open_browser();
  try {
    assert.equal((await backend.invoke("get_ui_locale")).status, 200);
    const page = await browser.page();
    await open_app(page, backend.url);
    await expect_locale(page, LOCALES[0]);
    for (const locale of [...LOCALES.slice(1), LOCALES[0]]) {
      await page.evaluate(
        (code) => window.__brevoscribe.invoke_command("set_ui_locale", { uiLocale: code }),
        locale.code,
      );
      await open_app(page, backend.url);
      await expect_locale(page, locale);
    }
    // A run-time change re-renders without a reload; "system" follows the environment again.
    await page.evaluate(() => window.__brevoscribe.apply_ui_locale("ko"));
    await expect_locale(page, LOCALES[4]);
    await page.evaluate(() => window.__brevoscribe.apply_ui_locale("system"));
    await expect_locale(page, LOCALES[0]);
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("a browser without the desktop window sends no tray texts and logs no failure", async ({ exe }) => {
  const backend = await start_backend(exe, { locale: "ko_KR.UTF-8" });
  const browser = await open_browser();
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    await page.evaluate(() => window.__brevoscribe.apply_ui_locale("ja"));
    await expect_locale(page, LOCALES[3]);
    const failures = backend
      .readLogs()
      .split("\n")
      .filter((l) => l.includes("tray_labels_sync_failed"));
    assert.deepEqual(failures, []);
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("a refused shell command carries the ACL text; granted ones run", async ({ exe }) => {
  const backend = await start_backend(exe);
  const browser = await open_browser();
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    const refused = await page.evaluate(() =>
      window.__brevoscribe
        .invoke_command("plugin:window|set_size", { label: "main", value: { width: 10, height: 10 } })
        .then(
          () => null,
          (error) => ({ name: error.name, code: error.code, fallbackMessage: error.fallbackMessage }),
        ),
    );
    assert.deepEqual(refused, {
      name: "AppCommandError",
      code: "400900",
      fallbackMessage: "Command plugin:window|set_size not allowed by ACL",
    });
    // A refused dialog (a headless back end has none) says what happened, not a bare internal error.
    await export_logs_from_page(page);
    assert.equal(await page.getAttribute("[data-toast-kind]", "data-toast-kind"), "error");
    assert.equal(
      await toast_text(page),
      "Dialogs cannot be shown in a browser. Use the desktop window to choose files or confirm this action.",
    );
    const opened = await page.evaluate(() =>
      window.__brevoscribe
        .invoke_command("plugin:opener|open_url", { url: "file:///etc/passwd" })
        .catch((e) => e.fallbackMessage),
    );
    assert.equal(opened, "Not allowed to open url file:///etc/passwd");
    const version = await page.evaluate(() => window.__brevoscribe.invoke_command("plugin:app|version"));
    assert.equal(version, "0.4.4");
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("a back-end error shows the translated text of its code", async ({ exe }) => {
  const backend = await start_backend(exe, { locale: "ja_JP.UTF-8" });
  const browser = await open_browser();
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    await expect_locale(page, LOCALES[3]);
    // The real export_logs fails on a path it cannot write; the page's export shows the code's text.
    const forbidden = "/proc/brevoscribe-e2e/forbidden/logs.txt";
    await pick_save_path(page, forbidden);
    await export_logs_from_page(page);
    assert.equal(await toast_text(page), "ファイルの読み書きに失敗しました");
    const direct = await backend.invoke("export_logs", { path: forbidden });
    assert.deepEqual([direct.status, direct.body?.code], [400, "400001"]);
    assert.equal(await page.getAttribute("[data-toast-kind]", "role"), "alert");
    const missing = await page.evaluate(() =>
      window.__brevoscribe.invoke_command("no_such_command").catch((e) => [e.code, e.fallbackMessage]),
    );
    assert.deepEqual(missing, ["400900", "Command no_such_command not found"]);
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("events reach listen_event over the stream; log_ui lands in the application log", async ({ exe }) => {
  const backend = await start_backend(exe);
  const browser = await open_browser();
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    const record = await page.evaluate(async () => {
      const b = window.__brevoscribe;
      let resolve;
      const got = new Promise((r) => (resolve = r));
      const unlisten = await b.listen_event("e2e://ping", (r) => resolve(r));
      await b.invoke_command("plugin:event|emit", { event: "e2e://ping", payload: { n: 1 } });
      const r = await got;
      unlisten();
      return { event: r.event, payload: r.payload };
    });
    assert.deepEqual(record, { event: "e2e://ping", payload: { n: 1 } });
    await page.evaluate(() =>
      window.__brevoscribe.log_ui("warn", "[app][ui] e2e_probe", { path: "a b", skipped: undefined }),
    );
    const deadline = Date.now() + 5000;
    while (!backend.readLogs().includes("[app][ui] e2e_probe path=a_b") && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(backend.readLogs().includes("[app][ui] e2e_probe path=a_b"), "front-end line in the log file");
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("themes follow the system; layout screenshots in light and dark", async ({ exe }) => {
  const backend = await start_backend(exe);
  const browser = await open_browser({ colorScheme: "light" });
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    const canvas = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(await theme(), "light");
    assert.equal(await canvas(), "rgb(240, 242, 244)");
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "layout-light.png") });
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    assert.equal(await canvas(), "rgb(21, 23, 25)");
    await page.screenshot({ path: join(artifacts, "layout-dark.png") });
    await page.getByRole("button", { name: "Collapse navigation" }).click();
    await page.waitForFunction(() => document.querySelector("nav")?.getBoundingClientRect().width === 56);
    await export_logs_from_page(page);
    await page.screenshot({ path: join(artifacts, "layout-dark-collapsed-toast.png") });
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("theme switching: the stored choice wins over the system and survives a reload", async ({ exe }) => {
  const backend = await start_backend(exe);
  const browser = await open_browser({ colorScheme: "light" });
  try {
    assert.equal((await backend.invoke("get_ui_theme")).status, 200);
    const page = await browser.page();
    await open_app(page, backend.url);
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    // A change applies asynchronously (the stored value is read or written first): wait for it.
    const theme_becomes = async (value) => {
      await page.waitForFunction((v) => document.documentElement.dataset.theme === v, value, { timeout: 10000 });
      return theme();
    };
    assert.equal(await theme_becomes("light"), "light");
    await page.evaluate(() => window.__brevoscribe.change_theme("dark"));
    assert.equal(await theme_becomes("dark"), "dark");
    assert.deepEqual(await backend.invoke("get_ui_theme"), { status: 200, body: "dark" });
    await open_app(page, backend.url);
    assert.equal(await theme_becomes("dark"), "dark");
    await page.emulateMedia({ colorScheme: "light" });
    assert.equal(await theme(), "dark");
    await page.evaluate(() => window.__brevoscribe.change_theme("system"));
    assert.equal(await theme_becomes("light"), "light");
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("the sidebar reaches every placeholder screen", async ({ exe }) => {
  const backend = await start_backend(exe);
  const browser = await open_browser();
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    // The toggle sits first on screen and is the first stop of Tab, with a ring in the primary colour.
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => {
      const el = document.activeElement;
      const style = getComputedStyle(el);
      return { label: el.getAttribute("aria-label"), outline: `${style.outlineStyle} ${style.outlineColor}` };
    });
    assert.deepEqual(focused, { label: "Collapse navigation", outline: "solid rgb(37, 99, 235)" });
    // The tasks entry exists only while there are tasks (or while their screen is open).
    assert.equal(await page.getByRole("link", { name: "Tasks" }).count(), 0);
    for (const [label, selector] of [
      ["History", '[data-screen="history"]'],
      ["Record", '[data-screen="recording"]'],
      ["MCP", '[data-screen="mcp"]'],
      ["Settings", '[data-screen="settings"]'],
      ["Account", '[data-screen="profile"]'],
      ["Transcription", '[data-testid="import-card"]'],
    ]) {
      await page.getByRole("link", { name: label }).click();
      await page.waitForSelector(selector);
      assert.equal(await page.getAttribute(`a[aria-label="${label}"]`, "aria-current"), "page");
    }
  } finally {
    await browser.close();
    await backend.stop();
  }
});

register_history_tests(test, { artifacts });
register_window_figures(test);
register_font_tests(test);
register_message_tests(test, { artifacts });
register_ai_tests(test, { artifacts });
register_ai_real_tests(test, { artifacts });
test("the profile screen signs in with an e-mail code and out again", async ({ exe }) => {
  const service = await start_account_server();
  // The sign-in is sealed with a key in the Secret Service: a private one for this run.
  const keyring = await start_keyring();
  const backend = await start_backend(exe, {
    extraEnv: { BREVO_ACCOUNT_BASE_URL: service.origin, DBUS_SESSION_BUS_ADDRESS: keyring.address },
  });
  const browser = await open_browser();
  try {
    const expires = Math.floor(Date.now() / 1000) + 30 * 86400;
    const token = jwt_with_exp(expires);
    await service.script("/v1/auth/email-login", [
      refusal("200017"),
      ok({ token, tokenType: "Bearer", registered: false }),
    ]);
    await service.set_default("/v1/users/info", ok({ id: "u-7", email: "person@example.com", nickname: "P" }));
    await service.set_default(
      "/v1/ai/credits",
      ok({
        officialAiAvailable: true,
        eligible: true,
        period: {
          startsAt: "2026-12-01T00:00:00Z",
          endsAt: "2026-12-31T00:00:00Z",
          validUntil: "2027-01-31T00:00:00Z",
        },
        cycleDays: 30,
        grantedCredits: "20",
        availableCredits: "12.5",
      }),
    );
    const page = await browser.page();
    await open_app(page, backend.url);
    await page.getByRole("link", { name: "Account" }).click();

    // Signed out: the sign-in form, and the usage card from the local store.
    const email = page.getByLabel("Email", { exact: true });
    await email.waitFor();
    await page.getByText("Usage", { exact: true }).waitFor();
    await email.fill("person@example.com");
    await page.getByRole("button", { name: "Send code" }).click();
    await page.getByRole("button", { name: /Retry in \d+s/ }).waitFor();
    const sent = await service.requests_of("/v1/auth/send-email-code");
    assert.deepEqual(JSON.parse(sent[0].body), { email: "person@example.com", locale: "en" });

    await page.getByLabel("Verification code").fill("000000");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.waitForFunction(() => document.querySelector("[data-toast-kind='error']"));
    assert.equal(await toast_text(page), "The verification code is incorrect");

    await page.getByLabel("Verification code").fill(" 918273 ");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByTestId("account-name").filter({ hasText: "person@example.com" }).waitFor();
    const logins = await service.requests_of("/v1/auth/email-login");
    assert.deepEqual(JSON.parse(logins[1].body), { email: "person@example.com", code: "918273", source: "DESKTOP" });
    assert.equal(await toast_text(page), "Signed in");
    // The official service's credits, read through the stored sign-in.
    await page.getByText("12.50").waitFor();
    await page.getByText("Resets every 30 days", { exact: false }).waitFor();
    assert.equal((await service.requests_of("/v1/ai/credits")).length > 0, true);
    // The stored sign-in is sealed: neither the token's header nor its payload can be read in it.
    const stored = readFileSync(join(backend.home, "data", "com.brevoscribe", "access_token.json"));
    assert.ok(stored.length > 0);
    for (const part of token.split(".").slice(0, 2)) assert.ok(!stored.includes(part), `the file shows ${part}`);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "profile-signed-in.png") });

    // A new visit finds the stored sign-in.
    await open_app(page, backend.url);
    await page.getByRole("link", { name: "Account" }).click();
    await page.getByTestId("account-name").filter({ hasText: "person@example.com" }).waitFor();

    await page.route(
      (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:dialog|message")}`,
      (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify("Sign out") }),
    );
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByLabel("Email", { exact: true }).waitFor();
    assert.equal((await backend.invoke("has_access_token")).body, false);
    assert.equal((await backend.invoke("get_user_info")).body, null);
  } finally {
    await browser.close();
    await backend.stop();
    service.stop();
    keyring.stop();
  }
});
register_settings_scenarios(test);
register_keyboard_tests(test);

test("the recording screen records, shows lines as they come, pauses, stops and opens the transcript", async ({
  exe,
}) => {
  const sound = await start_sound_server();
  const backend = await start_backend(exe, { extraEnv: { PULSE_SERVER: sound.server } });
  const browser = await open_browser();
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    await page.getByRole("link", { name: "Record" }).click();
    await page.waitForSelector('[data-screen="recording"]');
    await page.getByRole("button", { name: "Start recording" }).click();
    await page.getByRole("status").filter({ hasText: "Recording" }).waitFor();

    sound.play_tone("mic_sink", 2);
    const lines = page.locator('[data-testid="recording-segments"] p');
    await lines.first().waitFor({ timeout: 30000 });
    const shown = await lines.allInnerTexts();
    assert.ok(shown.length > 0 && shown.every((t) => t.trim() !== ""), `lines: ${JSON.stringify(shown)}`);

    await page.getByRole("button", { name: "Pause" }).click();
    await page.getByRole("status").filter({ hasText: "Paused" }).waitFor();
    await page.getByRole("button", { name: "Resume" }).click();
    await page.getByRole("status").filter({ hasText: "Recording" }).waitFor();

    await page.getByRole("button", { name: "Stop" }).click();
    // The transcript view opens on the saved recording, whose lines are the ones shown live.
    const detail = page.locator('[data-screen="result-detail"]');
    await detail.getByText(shown[0].trim()).first().waitFor();
    const history = await backend.invoke("list_history");
    assert.equal(history.body.length, 1);
    const saved = await backend.invoke("get_transcription_result", { taskId: history.body[0].task_id });
    assert.equal(saved.status, 200);
    assert.deepEqual(
      saved.body.segments.map((s) => s.text),
      shown,
    );
    assert.equal((await backend.invoke("get_live_recording")).body, null);
  } finally {
    await browser.close();
    await backend.stop();
    sound.stop();
  }
});

test("the MCP screen switches the local server on and off and shows its address", async ({ exe }) => {
  const backend = await start_backend(exe);
  const browser = await open_browser();
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    await page.getByRole("link", { name: "MCP" }).click();
    const toggle = page.getByRole("button", { name: "MCP Server" });
    await page.waitForSelector('[data-screen="mcp"] button[aria-label="MCP Server"]:not([disabled])');
    assert.equal(await toggle.getAttribute("aria-pressed"), "false");
    assert.ok(await page.getByText("Not running").isVisible());

    await toggle.click();
    await page.waitForSelector('[data-testid="mcp-status"][data-running="true"]');
    const prompt = await page.getByTestId("mcp-prompt").innerText();
    const address = /http:\/\/127\.0\.0\.1:(\d+)\/mcp/.exec(prompt)?.[0];
    assert.ok(address, `no server address in the prompt: ${prompt}`);
    assert.deepEqual((await backend.invoke("get_mcp_server_info")).body, { running: true, url: address });
    assert.deepEqual((await backend.invoke("get_mcp_settings")).body, { enabled: true });
    // The address the screen shows is the live endpoint.
    const answer = await fetch(address, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" }),
    });
    assert.deepEqual(await answer.json(), { jsonrpc: "2.0", id: 1, result: {} });
    assert.ok(await page.getByRole("button", { name: "Copy prompt" }).isEnabled());
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "mcp-running.png") });

    await toggle.click();
    await page.waitForSelector('[data-testid="mcp-status"][data-running="false"]');
    assert.match(await page.getByTestId("mcp-prompt").innerText(), /\[MCP URL\]/);
    assert.deepEqual((await backend.invoke("get_mcp_settings")).body, { enabled: false });
    await assert.rejects(fetch(address.replace("/mcp", "/health")));
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("model set-up overlay: a failed first download, the retry, and the overlay goes", async ({ exe }) => {
  const backend = await start_backend(exe, { models: "hub" });
  const browser = await open_browser({ colorScheme: "light" });
  try {
    // The first file request of the download is refused for good: the automatic download fails.
    await backend.hub.script({ "config.yaml": ["status:404"] });
    const page = await browser.page();
    await open_app(page, backend.url);
    const overlay = page.getByTestId("model-setup-overlay");
    await overlay.getByRole("heading", { name: "Model download failed" }).waitFor();
    assert.ok(await overlay.getByText(/^Default model: /).isVisible());
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "model-setup-failed-light.png") });
    await expect_readable(page, "model set-up failed, light");
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await page.screenshot({ path: join(artifacts, "model-setup-failed-dark.png") });
    await expect_readable(page, "model set-up failed, dark");
    await page.emulateMedia({ colorScheme: "light" });

    // Reached by keyboard too: Resume download is a real button.
    await overlay.getByRole("button", { name: "Resume download" }).focus();
    await page.keyboard.press("Enter");
    await overlay.waitFor({ state: "detached", timeout: 60000 });
    const state = await backend.invoke("check_default_model");
    assert.equal(state.body.ready, true);
  } finally {
    await browser.close();
    await backend.stop();
  }
});

// Offline at first start: the download gives up after its bounded retries (about 20 s of pauses)
// and the overlay says why in the page's language, not only that it failed.
const OFFLINE_REASONS = {
  "en_US.UTF-8": "Unable to reach the model server. Check your network or proxy and try again.",
  "zh_CN.UTF-8": "无法连接模型服务器，请检查网络或代理后重试。",
  "zh_TW.UTF-8": "無法連線到模型伺服器，請檢查網路或代理伺服器後重試。",
  "ja_JP.UTF-8": "モデルサーバーに接続できません。ネットワークまたはプロキシを確認してもう一度お試しください。",
  "ko_KR.UTF-8": "모델 서버에 연결할 수 없습니다. 네트워크나 프록시를 확인하고 다시 시도하세요.",
};

/** Waits on `surface` until the overlay's description settles on a failure; answers {title, description}. */
async function offline_overlay_texts(surface) {
  return until(
    "the overlay's failure",
    () =>
      surface.evaluate(() => {
        const overlay = document.querySelector('[data-testid="model-setup-overlay"]');
        const description = overlay?.querySelector('[data-testid="model-setup-description"]');
        // Failed: the progress block gives way to the contact and retry buttons.
        if (
          !description ||
          overlay.querySelector('[role="progressbar"]') ||
          overlay.querySelectorAll("button").length < 2
        )
          return null;
        return { title: overlay.querySelector("h2").textContent, description: description.textContent };
      }),
    120000,
  );
}

test("model set-up overlay offline: the reason in every language, in Chromium", async ({ exe }) => {
  mkdirSync(artifacts, { recursive: true });
  await Promise.all(
    Object.entries(OFFLINE_REASONS).map(async ([locale, reason]) => {
      const backend = await start_backend(exe, { locale, models: "offline" });
      const browser = await open_browser();
      try {
        const page = await browser.page();
        await open_app(page, backend.url);
        const texts = await offline_overlay_texts(playwright_surface(page));
        // A reply that lost its reason repeats the title ("Model download failed").
        assert.notEqual(texts.description, texts.title, locale);
        // The reason comes once the retries are over; a later refresh must not take it back.
        await page.waitForTimeout(1500);
        assert.equal(await page.getByTestId("model-setup-description").innerText(), reason, locale);
        await page.screenshot({ path: join(artifacts, `model-setup-offline-${locale.slice(0, 5)}.png`) });
      } finally {
        await browser.close();
        await backend.stop();
      }
    }),
  );
});

test("model set-up overlay offline in the desktop window: the reason, in Korean", async ({ exe }) => {
  const window = await start_window(exe, { locale: "ko_KR.UTF-8", models: "offline" });
  try {
    const texts = await offline_overlay_texts(window.surface);
    assert.notEqual(texts.description, texts.title);
    await new Promise((r) => setTimeout(r, 1500));
    const description = await window.surface.evaluate(
      () => document.querySelector('[data-testid="model-setup-description"]').textContent,
    );
    assert.equal(description, OFFLINE_REASONS["ko_KR.UTF-8"]);
    mkdirSync(artifacts, { recursive: true });
    await window.surface.screenshot(join(artifacts, "model-setup-offline-window-ko_KR.png"));
  } finally {
    await window.stop();
  }
});

test("first run against the catalogue as shipped: the overlay downloads the default model and goes", async ({
  exe,
}) => {
  // The speaker model has no pinned digest in the shipped catalogue: it is taken on its content.
  const backend = await start_backend(exe, { models: "shipped" });
  const browser = await open_browser({ colorScheme: "light" });
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    const overlay = page.getByTestId("model-setup-overlay");
    await overlay.waitFor({ timeout: 30000 });
    await overlay.waitFor({ state: "detached", timeout: 180000 });
    const state = await backend.invoke("check_default_model");
    assert.equal(state.body.ready, true);
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("home and tasks screens in light and dark; a failed import shows an error, never a success", async ({ exe }) => {
  const backend = await start_backend(exe);
  const browser = await open_browser({ colorScheme: "light" });
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    const card = page.getByTestId("import-card");
    await card.waitFor();
    await page.waitForFunction(() => document.querySelector('[data-testid="import-card"]')?.ariaDisabled === "false");
    assert.equal(await page.getByTestId("model-setup-overlay").count(), 0);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "home-light.png") });
    // A cancelled dialog changes nothing.
    await answer_open_dialog(page, null);
    await card.focus();
    await page.keyboard.press("Enter");
    await page.waitForFunction(
      () => !document.querySelector('[data-testid="import-card"]').textContent.includes("Submitting"),
    );
    assert.equal(await page.locator("[data-toast-kind]").count(), 0);
    // A file the back end cannot take: the failure's text as an error toast, and no move.
    const media = mkdtempSync(join(tmpdir(), "brevo-e2e-media-"));
    const notes = join(media, "notes.txt");
    writeFileSync(notes, "not a recording");
    await answer_open_dialog(page, [notes]);
    await card.click();
    await page.waitForSelector("[data-toast-kind]");
    assert.equal(await page.getAttribute("[data-toast-kind]", "data-toast-kind"), "error");
    assert.equal(await toast_text(page), "This file format isn't supported");
    assert.ok(await card.isVisible(), "stays on the home screen");
    rmSync(media, { recursive: true, force: true });
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await page.screenshot({ path: join(artifacts, "home-dark.png") });
  } finally {
    await browser.close();
    await backend.stop();
  }
});

/** A task record as the back end announces it. */
function task_record(id, over) {
  return {
    id,
    file_path: `/media/${id}.wav`,
    file_name: `${id}.wav`,
    file_kind: "audio",
    file_size: 1000,
    speaker_diarization_enabled: false,
    source: "gui",
    status: "queued",
    progress: 0,
    stage: null,
    message: null,
    error: null,
    created_at_ms: 1000,
    started_at_ms: null,
    failed_at_ms: null,
    ...over,
  };
}

test("tasks screen follows task events on the real event bus, in light and dark", async ({ exe }) => {
  const backend = await start_backend(exe);
  const browser = await open_browser({ colorScheme: "light" });
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    await page.getByTestId("import-card").waitFor();
    const emit = (payload) => backend.invoke("plugin:event|emit", { event: "transcription://task-event", payload });
    await emit({ type: "submitted", task: task_record("interview", { created_at_ms: 1000 }) });
    await emit({
      type: "progress",
      task: task_record("lecture", { created_at_ms: 2000, status: "processing", stage: "transcribing", progress: 42 }),
    });
    await emit({
      type: "failed",
      task: task_record("broken", {
        created_at_ms: 3000,
        status: "failed",
        progress: 12,
        error: { code: "409003", message: "解码失败" },
      }),
    });
    // The sidebar's entry appears with the number of tasks, and leads to the screen.
    const link = page.getByRole("link", { name: "Tasks" });
    await link.waitFor();
    assert.equal((await link.innerText()).replace(/\s+/g, " ").trim(), "Tasks 3");
    await link.click();
    await page.waitForSelector('tr[data-task-id="broken"]');
    const rows = await page.$$eval("tbody tr", (trs) => trs.map((tr) => tr.innerText.replace(/\s+/g, " ").trim()));
    assert.equal(rows.length, 3);
    assert.match(rows[0], /^interview\.wav Queued/);
    assert.match(rows[1], /^lecture\.wav Transcribing \(42%\)/);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "tasks-light.png") });
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    await page.screenshot({ path: join(artifacts, "tasks-dark.png") });
    await page.emulateMedia({ colorScheme: "light" });

    // Progress moves on; a completed task leaves; a discard the back end refuses shows its error.
    await emit({
      type: "progress",
      task: task_record("lecture", { created_at_ms: 2000, status: "processing", stage: "finalizing", progress: 99 }),
    });
    await page.waitForFunction(() => document.querySelector('tr[data-task-id="lecture"]')?.innerText.includes("(99%)"));
    await emit({ type: "completed", task_id: "lecture" });
    await page.waitForSelector('tr[data-task-id="lecture"]', { state: "detached" });
    await page.locator('tr[data-task-id="interview"]').getByRole("button", { name: "Discard task" }).click();
    await page.waitForSelector("[data-toast-kind]");
    assert.equal(await page.getAttribute("[data-toast-kind]", "data-toast-kind"), "error");
    assert.equal(await page.locator('tr[data-task-id="interview"]').count(), 1);
  } finally {
    await browser.close();
    await backend.stop();
  }
});

// A failed task's reason says what to do about the file: it shows whole in the row, in every
// language and at the small window size too, and Korean lines break between words.
test("a failed task shows its whole reason in its row, in every language, in Chromium", async ({ exe }) => {
  const problems = [];
  for (const locale of LOCALES) {
    const backend = await start_backend(exe, { locale: locale.env });
    const browser = await open_browser();
    try {
      const page = await browser.page();
      await open_app(page, backend.url);
      const emit = (payload) => backend.invoke("plugin:event|emit", { event: "transcription://task-event", payload });
      for (const [id, code] of [
        ["decoding", "409005"],
        ["folder", "411009"],
      ])
        await emit({
          type: "failed",
          task: task_record(id, { status: "failed", progress: 12, error: { code, message: "x" } }),
        });
      await page.locator('a[href="/tasks"]').click();
      await page.waitForSelector('tr[data-task-id="folder"]');
      for (const size of WINDOW_SIZES) {
        await page.setViewportSize({ width: size.width, height: size.height });
        for (const id of ["decoding", "folder"]) {
          const css = `tr[data-task-id="${id}"] td:nth-child(3) span`;
          const shown = await page.evaluate((c) => {
            const el = document.querySelector(c);
            const clipped = el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;
            return { clipped, text: el.innerText };
          }, css);
          const where = `${locale.code} ${size.name} ${id}`;
          if (shown.clipped) problems.push(`${where}: reason cut: ${shown.text}`);
          if (locale.code === "ko")
            for (const inside of await page.evaluate(breaks_inside_words, css))
              problems.push(`${where}: line broken inside a word: ${inside}`);
        }
      }
      mkdirSync(artifacts, { recursive: true });
      await page.screenshot({ path: join(artifacts, `tasks-failed-${locale.code}.png`) });
    } finally {
      await browser.close();
      await backend.stop();
    }
  }
  assert.deepEqual(problems, []);
});

/** A spoken WAV file made by espeak-ng in `dir`. */
function spoken_file(dir, name, text) {
  const path = join(dir, name);
  execFileSync("espeak-ng", ["-w", path, text]);
  return path;
}

/** Thrown by a test whose subject is not part of this build; reported, never counted as passed. */
class Skip extends Error {}

test("a spoken file imported through the card becomes a task that finishes and shows on home", async ({ exe }) => {
  const backend = await start_backend(exe);
  const browser = await open_browser({ colorScheme: "light" });
  try {
    const probe = await backend.invoke("list_active_tasks");
    if (probe.status !== 200) throw new Skip(`the task service is not in this build (${JSON.stringify(probe.body)})`);
    const media = mkdtempSync(join(tmpdir(), "brevo-e2e-media-"));
    const file = spoken_file(media, "greeting.wav", "Hello there. This is a short test of the transcription.");
    const page = await browser.page();
    await open_app(page, backend.url);
    const card = page.getByTestId("import-card");
    await page.waitForFunction(() => document.querySelector('[data-testid="import-card"]')?.ariaDisabled === "false");
    await answer_open_dialog(page, [file]);
    await card.click();
    // The page moves to the tasks screen, where the task shows until it completes.
    const empty = page.getByText("No tasks are currently in progress");
    const failedRow = page.locator('tr[data-status="failed"]');
    await page.locator("tr[data-task-id]").or(empty).first().waitFor();
    await empty.or(failedRow).first().waitFor({ timeout: 120000 });
    if ((await failedRow.count()) > 0) assert.fail(`the task failed: ${await failedRow.first().innerText()}`);
    await page.getByRole("link", { name: "Transcription" }).click();
    const recent = page.getByTestId("recent-item");
    await recent.first().waitFor();
    assert.match(await recent.first().innerText(), /greeting\.wav/);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "home-recent-light.png") });
    rmSync(media, { recursive: true, force: true });
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("AI services: add a provider, save its key in the keyring, test the connection", async ({ exe }) => {
  const keyring = await start_keyring();
  const provider = await start_chat_provider();
  const backend = await start_backend(exe, { extraEnv: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
  const browser = await open_browser();
  const key = "sk-e2e-4d1f7b";
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByRole("button", { name: "AI services" }).click();
    await page.getByRole("button", { name: "Custom API" }).click();

    await page.getByLabel("Name").fill("Local provider");
    await page.getByLabel("API address").fill(provider.baseUrl);
    await page.locator("#byok-api-key").fill(key);
    await page.getByLabel("Model 1").fill("model-a");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.waitForSelector("[data-toast-kind=success]");
    assert.equal(await toast_text(page), "Saved");

    // Stored: the key field is empty again, with the stored-key placeholder.
    const keyField = page.locator("#byok-api-key");
    assert.equal(await keyField.inputValue(), "");
    assert.equal(await keyField.getAttribute("placeholder"), "••••••••••••");
    const settings = await backend.invoke("get_ai_settings");
    const saved = settings.body.byok.providers.find((p) => p.name === "Local provider");
    assert.equal(saved.has_api_key, true);
    assert.equal(saved.api_base_url, provider.baseUrl);

    await page.getByRole("button", { name: "Test connection" }).click();
    await page.waitForFunction(() => document.querySelector("[data-toast-kind]")?.textContent?.includes("model-a"));
    assert.equal(await toast_text(page), "Connected to model-a");
    const requests = await provider.requests();
    assert.equal(requests.at(-1).path, "/v1/chat/completions");
    assert.equal(requests.at(-1).authorization, `Bearer ${key}`);

    // The stored key comes back from the keyring only when asked to be shown.
    await page.getByRole("button", { name: "Show key" }).click();
    await page.waitForFunction(() => document.querySelector("#byok-api-key")?.getAttribute("type") === "text");
    assert.equal(await keyField.inputValue(), key);
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "byok-editor.png") });

    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForSelector(`[data-provider-card="${saved.id}"]`);
    await page.screenshot({ path: join(artifacts, "byok-list.png") });
    assert.ok(!backend.readLogs().includes(key), "the key never reaches the log");
  } finally {
    await browser.close();
    await backend.stop();
    provider.stop();
    keyring.stop();
  }
});

// A provider from a settings file written before the bounds (1,200 models, a 300-byte name with a
// control character, a 3,019-byte address) takes a change of its output limit; a value made
// worse is refused beside its field. A provider listing 1,200 models is fetched up to the bound,
// the page says how many were left out, and the provider saves.
test("AI services: providers beyond the bounds are saved, and a refusal names its field", async ({ exe }) => {
  const keyring = await start_keyring();
  const provider = await start_chat_provider();
  const home = mkdtempSync(join(tmpdir(), "brevo-e2e-bounds-"));
  const env = { extraEnv: { DBUS_SESSION_BUS_ADDRESS: keyring.address }, home };
  await (await start_backend(exe, env)).stop();
  const settingsPath = join(home, "data", "com.brevoscribe", "settings.json");
  const file = JSON.parse(readFileSync(settingsPath, "utf8"));
  const id = "0190a8e4-5c2b-7d3e-9f10-aabbccddeeff";
  const name = `Old \u0001${"n".repeat(295)}`;
  const url = `${provider.baseUrl}/${"g".repeat(3019 - provider.baseUrl.length - 1)}`;
  const models = Array.from({ length: 1200 }, (_, i) => ({ id: `m${i}`, name: `m${i}` }));
  file.ai.byok.providers.push({
    id,
    preset_id: null,
    is_builtin: false,
    name,
    protocol: "openai_chat_completions",
    api_base_url: url,
    models,
    config: { max_output_tokens: null, output_token_parameter: "max_completion_tokens", reasoning_effort: "default" },
    credential_ref: null,
  });
  writeFileSync(settingsPath, JSON.stringify(file, null, 2));
  const backend = await start_backend(exe, env);
  const browser = await open_browser();
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByRole("button", { name: "AI services" }).click();
    await page.locator(`[data-provider-card="${id}"]`).getByRole("button", { name: "Configure" }).click();
    await page.getByLabel("Model 1200", { exact: true }).waitFor();
    await page.getByText("Advanced settings").click();
    await page.getByLabel("Output limit").fill("4096");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.waitForSelector("[data-toast-kind=success]");
    assert.equal(await toast_text(page), "Saved");
    const stored = (await backend.invoke("get_ai_settings")).body.byok.providers.find((p) => p.id === id);
    assert.equal(stored.name, name);
    assert.equal(stored.api_base_url, url);
    assert.equal(stored.models.length, 1200);
    assert.equal(stored.config.max_output_tokens, 4096);

    // Another name as long is refused beside the name field, in the toast and in the log.
    await page.getByLabel("Name", { exact: true }).fill("x".repeat(300));
    await page.getByRole("button", { name: "Save", exact: true }).click();
    const note = page.locator("[data-field-limit]");
    await note.waitFor();
    assert.equal(await note.innerText(), "Name: at most 256 bytes");
    assert.equal(await page.getByLabel("Name", { exact: true }).getAttribute("aria-invalid"), "true");
    assert.equal(await toast_text(page), "Name: at most 256 bytes");
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, "byok-field-limit.png") });
    const line = `provider_save_failed provider_id=Some("${id}") code=417001 field=name rule=max_bytes bound=256`;
    assert.ok(backend.readLogs().includes(line), line);

    // A provider that lists 1,200 models.
    await provider.script([
      {
        path: "/models",
        status: 200,
        headers: { "Content-Type": "application/json" },
        chunks: [JSON.stringify({ data: Array.from({ length: 1200 }, (_, i) => ({ id: `listed-${i}` })) })],
      },
    ]);
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("button", { name: "Custom API" }).click();
    await page.getByLabel("Name", { exact: true }).fill("Large catalogue");
    await page.getByLabel("API address").fill(provider.baseUrl);
    await page.locator("#byok-api-key").fill("sk-e2e-large");
    await page.getByRole("button", { name: "Fetch models" }).click();
    const leftOut = page.locator("[data-models-left-out]");
    await leftOut.waitFor();
    const statement = "Added 1,000 models and left out 200: a provider can have at most 1,000 models";
    assert.equal(await leftOut.innerText(), statement);
    await page.screenshot({ path: join(artifacts, "byok-models-left-out.png") });
    assert.equal(await page.getByLabel(/^Model \d+$/).count(), 1000);
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.waitForFunction(() => document.querySelector("[data-toast-kind=success]")?.textContent === "Saved");
    const saved = (await backend.invoke("get_ai_settings")).body.byok.providers.find(
      (p) => p.name === "Large catalogue",
    );
    assert.equal(saved.models.length, 1000);
    assert.equal(saved.has_api_key, true);
  } finally {
    await browser.close();
    await backend.stop();
    provider.stop();
    keyring.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

// The main road in Chromium, then the same steps in the program's own window through WebDriver.
test("main road in Chromium: import, tasks, history, transcript, edit, find, export, settings", async ({ exe }) => {
  const backend = await start_backend(exe);
  const browser = await open_browser();
  const work = mkdtempSync(join(tmpdir(), "brevo-e2e-road-"));
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    mkdirSync(artifacts, { recursive: true });
    await main_road(playwright_surface(page), backend, { work, artifacts });
  } finally {
    await browser.close();
    await backend.stop();
    rmSync(work, { recursive: true, force: true });
  }
});

test("main road in the desktop window (WebKitGTK under Xvfb, driven by WebDriver)", async ({ exe }) => {
  const window = await start_window(exe);
  const work = mkdtempSync(join(tmpdir(), "brevo-e2e-road-"));
  try {
    mkdirSync(artifacts, { recursive: true });
    await main_road(window.surface, window.backend, { work, artifacts });
  } finally {
    await window.stop();
    rmSync(work, { recursive: true, force: true });
  }
});

// What an import may carry, as ffmpeg writes it from speech (and a test picture for the video
// containers): the window's media engine must play each from a paragraph's clock. Not here: AMR
// (amr, awb), for which Debian's ffmpeg has no encoder, and Core Audio (caf), which no GStreamer
// element of Debian 12 reads.
const H264_AAC = ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"];
const PLAYBACK_FORMATS = [
  { ext: "m4a", args: ["-c:a", "aac"] },
  { ext: "mp4", video: true, args: H264_AAC },
  { ext: "mov", video: true, args: H264_AAC },
  { ext: "aac", args: ["-c:a", "aac"] },
  { ext: "m4v", video: true, args: [...H264_AAC, "-f", "mp4"] },
  { ext: "3gp", video: true, args: ["-c:v", "h263", "-s", "176x144", "-c:a", "aac", "-ar", "16000"] },
  { ext: "m4b", args: ["-c:a", "aac", "-f", "ipod"] },
  { ext: "mp3", args: ["-c:a", "libmp3lame"] },
  { ext: "ogg", args: ["-c:a", "libvorbis"] },
  { ext: "opus", args: ["-c:a", "libopus"] },
  { ext: "flac", args: [] },
  { ext: "wav", args: [] },
  { ext: "webm", video: true, args: ["-c:v", "libvpx-vp9", "-c:a", "libopus"] },
  { ext: "mka", args: ["-c:a", "libvorbis"] },
  { ext: "mkv", video: true, args: H264_AAC },
  { ext: "wma", args: ["-c:a", "wmav2"] },
  { ext: "aif", args: ["-c:a", "pcm_s16be"] },
  { ext: "aiff", args: ["-c:a", "pcm_s16be"] },
  { ext: "aifc", args: ["-c:a", "pcm_s16le", "-f", "aiff"] },
  { ext: "avi", video: true, args: ["-c:v", "mpeg4", "-c:a", "libmp3lame"] },
  { ext: "flv", video: true, args: H264_AAC },
  { ext: "ts", video: true, args: H264_AAC },
  { ext: "mts", video: true, args: [...H264_AAC.slice(0, -1), "ac3", "-f", "mpegts"] },
  { ext: "m2ts", video: true, args: [...H264_AAC.slice(0, -1), "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1"] },
  { ext: "mpg", video: true, args: ["-c:v", "mpeg1video", "-c:a", "mp2"] },
  { ext: "mpeg", video: true, args: ["-c:v", "mpeg2video", "-c:a", "mp2", "-f", "mpeg"] },
  { ext: "vob", video: true, args: ["-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob"] },
];

test("every accepted format plays from a paragraph's clock in the desktop window", async ({ exe }) => {
  const work = mkdtempSync(join(tmpdir(), "brevo-e2e-formats-"));
  const speech = spoken_file(work, "speech.wav", "Good morning everyone. Thank you for joining the weekly meeting.");
  const records = PLAYBACK_FORMATS.map(({ ext, video, args }, i) => {
    const path = join(work, `Sample.${ext}`);
    const picture = video ? ["-f", "lavfi", "-i", "testsrc=size=176x144:rate=25"] : [];
    execFileSync("ffmpeg", [
      "-hide_banner",
      "-loglevel",
      "error",
      ...picture,
      "-i",
      speech,
      "-shortest",
      ...args,
      path,
    ]);
    return {
      id: `format-${ext}`,
      path,
      name: `Sample.${ext}`,
      kind: video ? "video" : "audio",
      completed: 1_760_000_000_000 - i, // listed in the table's order
      segments: [{ start: 1000, end: 4000, speaker: null, text: "Thank you for joining the weekly meeting." }],
    };
  });
  // The window's media engine advances its clock only with a sound output to play into.
  const sound = await start_sound_server();
  const window = await start_window(exe, { extraEnv: { PULSE_SERVER: sound.server } });
  const { surface } = window;
  try {
    await seed(window.backend, records.map(record_sql).join("\n"));
    // The player's state as one word: "error N", "empty" (no source yet), "loaded" or "playing"
    // (from the paragraph's start, with decoded sound ahead). Its clock is not waited for: on a
    // loaded machine the window's pipeline now and then stays at the seek point, whatever the
    // format.
    const player = () =>
      surface.evaluate(() => {
        const media = document.querySelector("audio");
        if (media?.error) return `error ${media.error.code}`;
        if (!media || media.readyState === 0) return "empty";
        const playing =
          !media.paused && media.currentTime >= 1 && media.readyState >= HTMLMediaElement.HAVE_FUTURE_DATA;
        return playing ? "playing" : "loaded";
      });
    const failures = [];
    // Where the record's name is on screen, once the list has drawn its row (it draws only the
    // rows in view, so it is scrolled there): the list slides over as the sidebar opens again.
    const name_box = (name, index) =>
      surface.evaluate(
        (n, i) => {
          const button = [...document.querySelectorAll("tr[data-task-id] button[title]")].find(
            (b) => b.textContent === n,
          );
          const list = document.querySelector("[data-history-list]");
          if (!button && list) list.scrollTop = i * (document.querySelector("tr[data-task-id]")?.offsetHeight ?? 0);
          return JSON.stringify(button?.getBoundingClientRect() ?? null);
        },
        name,
        index,
      );
    for (const [index, record] of records.entries()) {
      await surface.click("link", "History");
      let last = null;
      await until(`${record.name} at rest`, async () => {
        const now = await name_box(record.name, index);
        const still = now !== "null" && now === last;
        last = now;
        return still;
      });
      await surface.click("button", record.name);
      // The clock can start the player only once its source has loaded, as for a user.
      const loaded = await until(`${record.name} loaded`, async () => {
        const now = await player();
        return now === "empty" ? null : now;
      }).catch((error) => `error: ${error.message}`);
      if (loaded.startsWith("error")) {
        failures.push(`${record.name}: ${loaded}`);
        continue;
      }
      // The window's player now and then stalls at the seek point on a loaded machine; a second
      // press of the clock, as a user would give, must then play. A media error fails at once.
      let state = null;
      for (let press = 0; press < 2 && state !== "playing" && !state?.startsWith("error"); press += 1) {
        await surface.click("button", "Play from here 00:01");
        state = await until(`${record.name} playing`, async () => {
          const now = await player();
          return now === "playing" || now.startsWith("error") ? now : null;
        }).catch((error) => error.message);
      }
      if (state !== "playing") failures.push(`${record.name}: ${state}`);
    }
    assert.deepEqual(failures, []);
  } finally {
    await window.stop();
    sound.stop();
    rmSync(work, { recursive: true, force: true });
  }
});

test("transcript edges in Chromium: the first speaker line stays in view, the last lines clear the generate button", async ({
  exe,
}) => {
  const backend = await start_backend(exe);
  const browser = await open_browser();
  try {
    const page = await browser.page();
    await open_app(page, backend.url);
    const dir = screens_dir(artifacts, "chromium");
    await transcript_edges(playwright_surface(page), backend, (name) =>
      page.screenshot({ path: join(dir, `edges-${name}.png`) }),
    );
  } finally {
    await browser.close();
    await backend.stop();
  }
});

test("transcript edges in the desktop window: the first speaker line stays in view, the last lines clear the generate button", async ({
  exe,
}) => {
  const window = await start_window(exe);
  try {
    const dir = screens_dir(artifacts, "window");
    await transcript_edges(window.surface, window.backend, (name) =>
      window.surface.screenshot(join(dir, `edges-${name}.png`)),
    );
  } finally {
    await window.stop();
  }
});

const SETTLE_MS = 600;

// Page-side measures of texts against the controls that hold them, the same on both surfaces.
const FIT = {
  /** Texts of the visible buttons under `root` whose label runs out of them. */
  overflowing_buttons: (root) =>
    [...document.querySelectorAll(`${root} button`)]
      .filter((b) => b.getClientRects().length > 0)
      .filter((b) => b.scrollHeight > b.clientHeight + 1 || b.scrollWidth > b.clientWidth + 1)
      .map((b) => b.textContent.trim()),
  /** The lines of the first text of `css`, as drawn. */
  lines: (css) => {
    const element = document.querySelector(css);
    const node = [...element.childNodes].find((n) => n.nodeType === Node.TEXT_NODE);
    const range = document.createRange();
    const lines = new Map();
    for (let i = 0; i < node.length; i += 1) {
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const box = range.getBoundingClientRect();
      if (box.width === 0) continue;
      const top = Math.round(box.top);
      lines.set(top, (lines.get(top) ?? "") + node.data[i]);
    }
    return [...lines.values()].map((l) => l.trim());
  },
  /** The width the placeholder of `css` needs beside the width its field gives it. */
  placeholder: (css) => {
    const input = document.querySelector(css);
    const style = getComputedStyle(input);
    const context = document.createElement("canvas").getContext("2d");
    context.font = style.font;
    return {
      text: input.placeholder,
      needs: Math.ceil(context.measureText(input.placeholder).width),
      has: input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
    };
  },
};

/**
 * Visits the controls whose texts ran out of them or wrapped badly and answers what still does:
 * the contact dialog's buttons, the official account link of the AI settings (no syllable alone
 * on a line) and the find bar's replacement field (its placeholder whole).
 */
async function text_fit_problems(surface, settle) {
  const problems = [];
  await surface.click("css", 'a[href="/settings"]');
  await settle();
  await surface.click("css", '[data-settings-link="contact"]');
  await settle();
  for (const text of await surface.evaluate(FIT.overflowing_buttons, '[role="dialog"]'))
    problems.push(`contact dialog button runs out: ${text}`);
  await surface.type("Escape");
  await settle();
  await surface.click("css", '[data-settings-link="ai"]');
  await settle();
  const lines = await surface.evaluate(FIT.lines, "[data-official-account-link]");
  if (lines.length > 1 && lines.some((line) => [...line].length < 2))
    problems.push(`account link leaves a line of one character: ${JSON.stringify(lines)}`);
  // The find bar beside the full transcript, then narrow, beside the record's AI result.
  for (const id of ["task-screens", FIT_AI_RECORD.id]) {
    await surface.click("css", 'a[href="/history"]');
    await settle();
    await surface.click("css", `tr[data-task-id="${id}"] button`);
    await settle();
    await surface.click("css", "button[aria-pressed]");
    await surface.click("css", '[role="dialog"] button[aria-expanded="false"]');
    await settle();
    const field = await surface.evaluate(FIT.placeholder, "[data-replacement-field]");
    if (field.needs > field.has)
      problems.push(
        `${id}: replacement placeholder clipped: "${field.text}" needs ${field.needs} px, has ${field.has}`,
      );
  }
  return problems;
}

const FIT_AI_RECORD = {
  id: "task-fit-ai",
  path: "/nonexistent/Weekly sync.wav",
  name: "Weekly sync.wav",
  completed: 1_750_000_000_000,
  segments: [{ start: 0, end: 3000, speaker: 1, text: "Short notes for the weekly sync." }],
};

/** The screens' record and one with a stored AI result, which narrows its transcript. */
async function seed_fit_records(backend) {
  await seed_screens(backend);
  await seed(
    backend,
    `${record_sql(FIT_AI_RECORD)}
     INSERT INTO ai_results VALUES ('${FIT_AI_RECORD.id}', '# Weekly sync\n\nNotes.', 'official', 'standard', NULL, NULL, ${FIT_AI_RECORD.completed + 1000});`,
  );
}

const FIT_LOCALES = ["en_US.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8", "ja_JP.UTF-8", "ko_KR.UTF-8"];

test("texts fit their controls in every language, in Chromium: contact dialog, account link, find bar", async ({
  exe,
}) => {
  const problems = [];
  for (const locale of FIT_LOCALES) {
    const backend = await start_backend(exe, { locale });
    const browser = await open_browser();
    try {
      await seed_fit_records(backend);
      const page = await browser.page();
      await open_app(page, backend.url);
      const found = await text_fit_problems(playwright_surface(page), () => page.waitForTimeout(SETTLE_MS));
      problems.push(...found.map((p) => `${locale}: ${p}`));
    } finally {
      await browser.close();
      await backend.stop();
    }
  }
  assert.deepEqual(problems, []);
});

test("texts fit their controls in every language, in the desktop window", async ({ exe }) => {
  const problems = [];
  for (const locale of FIT_LOCALES) {
    const window = await start_window(exe, { locale });
    try {
      await seed_fit_records(window.backend);
      await until("the layout", () =>
        window.surface.evaluate(() =>
          Boolean(document.querySelector("nav[aria-label]") && window.__brevoscribe?.theme().ready),
        ),
      );
      const found = await text_fit_problems(window.surface, () => new Promise((r) => setTimeout(r, SETTLE_MS)));
      problems.push(...found.map((p) => `${locale}: ${p}`));
    } finally {
      await window.stop();
    }
  }
  assert.deepEqual(problems, []);
});

/** The screen tour's steps in a Chromium page; each caller adds its own `shot` and `message`. */
function chromium_tour_steps(page) {
  return {
    go: async (href) => {
      const link = page.locator(`a[href="${href}"]`);
      if ((await link.count()) > 0) await link.first().click();
    },
    click: (css) => page.locator(css).first().click(),
    scroll: (css, top) => page.evaluate(([c, t]) => document.querySelector(c).scrollTo(0, t ? 0 : 1e6), [css, top]),
    key: (name) => page.keyboard.press(name),
    open_record: () => page.locator('tr[data-task-id="task-screens"] button').first().click(),
    open_find: () => page.locator("button[aria-pressed]").first().click(),
    settle: () => page.waitForTimeout(SETTLE_MS),
  };
}

/**
 * Raises the language's longest message on the screen at hand and answers what is wrong with it
 * up: a control it hides (or something drawn over it), too narrow a drag strip left in the title
 * bar, a Korean line broken inside a word. `surface` is either surface of window.mjs.
 */
async function check_message(surface, text, shot) {
  await surface.evaluate((t) => window.__brevoscribe.toast.error(t), text);
  await until("the message", () => surface.evaluate(() => Boolean(document.querySelector("[data-toast-kind]"))));
  await surface.evaluate(two_frames);
  const problems = await surface.evaluate(controls_under_message);
  const strip = await surface.evaluate(drag_strip);
  if (!strip.dialog && (strip.width < MIN_DRAG_STRIP || !strip.drags))
    problems.push(`drag strip ${strip.width} px${strip.drags ? "" : " (not the title bar)"}`);
  await shot();
  // The bar holds one line; where the text wraps is its whole-text panel.
  if (await surface.evaluate(() => document.documentElement.lang === "ko")) {
    await surface.evaluate(() => document.querySelector("[data-toast-text]").click());
    for (const inside of await surface.evaluate(breaks_inside_words, "[data-toast-panel]"))
      problems.push(`line broken inside a word: ${inside}`);
  }
  await surface.evaluate(() => window.__brevoscribe.toast.dismiss());
  return problems;
}

/** The longest message of the page's language, as its font draws it. */
async function longest_message(surface, locale) {
  return surface.evaluate(widest_text, await message_texts(page_code(locale)));
}

// The full tour (every language in both themes) runs with BREVO_E2E_FULL_TOUR=1; see tour_plan().
// Each screen is pictured at the window's size and at a small one, without and with the language's
// longest message up; the message must hide no control and leave the window draggable.
test("screens in the tour's languages and themes, in Chromium (pictures for a person to look at)", async ({ exe }) => {
  const dir = screens_dir(artifacts, "chromium");
  const hides = [];
  for (const { locale, schemes } of tour_plan()) {
    const backend = await start_backend(exe, { locale });
    const browser = await open_browser();
    try {
      await seed_screens(backend);
      const page = await browser.page();
      const surface = playwright_surface(page);
      await open_app(page, backend.url);
      const text = await longest_message(surface, locale);
      for (const scheme of schemes) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.waitForFunction((s) => document.documentElement.dataset.theme === s, scheme);
        for (const size of WINDOW_SIZES) {
          await surface.resize(size.width, size.height);
          const prefix = `${locale.slice(0, 5)}-${scheme}-${size.name}`;
          await tour({
            ...chromium_tour_steps(page),
            shot: (name) => page.screenshot({ path: join(dir, `${prefix}-${name}.png`) }),
            message: async (name) => {
              const found = await check_message(surface, text, () =>
                page.screenshot({ path: join(dir, `${prefix}-${name}-message.png`) }),
              );
              hides.push(...found.map((h) => `${prefix} ${name}: ${h}`));
            },
          });
        }
      }
    } finally {
      await browser.close();
      await backend.stop();
    }
  }
  assert.deepEqual(hides, [], "a message hides these controls");
});

// The window has no smallest size: in a narrow one the message still keeps to its line of the bar,
// shorter, beside a drag strip as wide as ever.
test("in a narrow window a message keeps to the title bar and hides no control, in Chromium", async ({ exe }) => {
  const problems = [];
  for (const locale of ["en_US.UTF-8", "ko_KR.UTF-8"]) {
    const backend = await start_backend(exe, { locale });
    const browser = await open_browser();
    try {
      await seed_screens(backend);
      const page = await browser.page();
      const surface = playwright_surface(page);
      await open_app(page, backend.url);
      const text = await longest_message(surface, locale);
      for (const size of [
        { width: 640, height: 480 },
        { width: 480, height: 400 },
      ]) {
        await surface.resize(size.width, size.height);
        for (const href of ["/", "/history", "/recording", "/settings"]) {
          await page.locator(`a[href="${href}"]`).click();
          await page.waitForTimeout(SETTLE_MS);
          const name = `${locale.slice(0, 5)}-${size.width}x${size.height}-${href.slice(1) || "home"}`;
          const found = await check_message(surface, text, () =>
            page.screenshot({ path: join(screens_dir(artifacts, "chromium"), `${name}-message.png`) }),
          );
          problems.push(...found.map((p) => `${name}: ${p}`));
        }
      }
    } finally {
      await browser.close();
      await backend.stop();
    }
  }
  assert.deepEqual(problems, []);
});

// Every text the tour shows, in both themes, against the background it is drawn on, with tasks in
// each state on the tasks screen and each kind of message. English has the longest texts; Korean
// puts the CJK fonts and its own texts on the same screens.
test("every text of the tour's screens is readable (WCAG AA contrast) in light and dark, in Chromium", async ({
  exe,
}) => {
  const offenders = [];
  for (const locale of ["en_US.UTF-8", "ko_KR.UTF-8"]) {
    const backend = await start_backend(exe, { locale });
    const browser = await open_browser();
    try {
      await seed_screens(backend);
      const page = await browser.page();
      await open_app(page, backend.url);
      const emit = (payload) => backend.invoke("plugin:event|emit", { event: "transcription://task-event", payload });
      await emit({ type: "submitted", task: task_record("queued", { created_at_ms: 1000 }) });
      await emit({
        type: "progress",
        task: task_record("running", {
          created_at_ms: 2000,
          status: "processing",
          stage: "transcribing",
          progress: 42,
        }),
      });
      await emit({
        type: "failed",
        task: task_record("broken", { created_at_ms: 3000, status: "failed", error: { code: "409003", message: "x" } }),
      });
      const check = async (screen) => {
        const found = await page.evaluate(`(${CHECK_CONTRAST})(${NORMAL_RATIO}, ${LARGE_RATIO})`);
        offenders.push(...describe_offenders(`${locale.slice(0, 5)} ${screen}`, found));
      };
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.waitForFunction((s) => document.documentElement.dataset.theme === s, scheme);
        await tour({
          ...chromium_tour_steps(page),
          shot: (name) => check(`${scheme} ${name}`),
        });
        for (const kind of ["success", "error"]) {
          await page.evaluate((k) => window.__brevoscribe.toast[k]("Transcript saved as Meeting 1.srt"), kind);
          await page.waitForSelector(`[data-toast-kind="${kind}"]`);
          await page.waitForTimeout(SETTLE_MS);
          await check(`${scheme} ${kind} message`);
          await page.evaluate(() => window.__brevoscribe.toast.dismiss());
        }
      }
    } finally {
      await browser.close();
      await backend.stop();
    }
  }
  assert.deepEqual(offenders, [], `texts below their contrast:\n${offenders.join("\n")}`);
});

test("screens in the tour's languages and themes, in the desktop window", async ({ exe }) => {
  const dir = screens_dir(artifacts, "window");
  const hides = [];
  for (const { locale, schemes } of tour_plan()) {
    const window = await start_window(exe, { locale });
    const { surface } = window;
    try {
      await seed_screens(window.backend);
      await until("the layout", () =>
        surface.evaluate(() =>
          Boolean(document.querySelector("nav[aria-label]") && window.__brevoscribe?.theme().ready),
        ),
      );
      const text = await longest_message(surface, locale);
      for (const scheme of schemes) {
        await surface.evaluate((s) => window.__brevoscribe.change_theme(s), scheme);
        for (const size of WINDOW_SIZES) {
          await surface.resize(size.width, size.height);
          const prefix = `${locale.slice(0, 5)}-${scheme}-${size.name}`;
          await tour({
            go: async (href) => {
              const present = await surface.evaluate((h) => Boolean(document.querySelector(`a[href="${h}"]`)), href);
              if (present) await surface.click("css", `a[href="${href}"]`);
            },
            click: (css) => surface.click("css", css),
            scroll: (css, top) =>
              surface.evaluate((c, t) => document.querySelector(c).scrollTo(0, t ? 0 : 1e6), css, top),
            key: (name) => surface.type(name),
            open_record: async () => {
              await new Promise((r) => setTimeout(r, SETTLE_MS));
              await surface.click("css", 'tr[data-task-id="task-screens"] button');
            },
            open_find: () => surface.click("css", "button[aria-pressed]"),
            settle: () => new Promise((r) => setTimeout(r, SETTLE_MS)),
            shot: (name) => surface.screenshot(join(dir, `${prefix}-${name}.png`)),
            message: async (name) => {
              const found = await check_message(surface, text, () =>
                surface.screenshot(join(dir, `${prefix}-${name}-message.png`)),
              );
              hides.push(...found.map((h) => `${prefix} ${name}: ${h}`));
            },
          });
        }
      }
    } finally {
      await window.stop();
    }
  }
  assert.deepEqual(hides, [], "a message hides these controls");
});

register_a11y_tests(test, { tour_steps: chromium_tour_steps, task_record });

// --- the runner -------------------------------------------------------------------------------

async function main() {
  // A missing executable or browser fails the run: a suite that silently tests nothing proves
  // nothing. Skipping is a choice made explicitly with BREVO_E2E_ALLOW_SKIP=1.
  const allowSkip = process.env.BREVO_E2E_ALLOW_SKIP === "1";
  const missing = (what) => {
    console.log(`e2e: ${allowSkip ? "SKIPPED" : "FAILED"}: ${what}`);
    return allowSkip ? 0 : 1;
  };
  const exe = find_executable();
  if (!exe) return missing("no brevoscribe executable (set BREVO_EXE or build build-frontend/ or build/).");
  if (!existsSync(CHROMIUM)) return missing(`${CHROMIUM} not found (install Debian's chromium).`);
  const only = process.argv[2];
  console.log(`e2e: executable ${exe}`);
  let failed = 0;
  let skipped = 0;
  const selected = tests.filter((t) => !only || t.name.includes(only));
  if (selected.length === 0) {
    console.log(`e2e: FAILED: no test matches "${only}"`);
    return 1;
  }
  for (const t of selected) {
    const started = Date.now();
    try {
      await t.fn({ exe });
      console.log(`  ok      ${t.name} (${Date.now() - started} ms)`);
    } catch (error) {
      if (error instanceof Skip) {
        skipped += 1;
        console.log(`  SKIP    ${t.name}: ${error.message}`);
        continue;
      }
      failed += 1;
      console.log(`  FAIL    ${t.name}\n${String(error?.stack ?? error).replace(/^/gm, "          ")}`);
    }
  }
  console.log(`e2e: ${selected.length - failed - skipped} passed, ${failed} failed, ${skipped} skipped`);
  return failed === 0 ? 0 : 1;
}

// Exit with the verdict even if a helper process or handle a failed test left behind would keep
// the event loop alive: a finished run must never hang its caller.
process.exit(await main());
