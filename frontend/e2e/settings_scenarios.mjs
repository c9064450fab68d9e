// End-to-end scenarios of the settings screens, the model folder and the self-update.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { generateKeyPairSync, randomBytes, sign, createHash } from "node:crypto";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { start_backend } from "./backend.mjs";
import { open_app, open_browser } from "./browser.mjs";
import { expect_readable } from "./contrast.mjs";

const artifacts_dir = join(dirname(new URL(import.meta.url).pathname), "artifacts");

/** Answers the page's folder pick, which a headless back end cannot show. */
async function pick_folder(page, path) {
  await page.route(
    (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:dialog|open")}`,
    (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(path) }),
  );
}

async function wait_until(what, predicate, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await predicate()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

/** Runs every clean-up step even when one fails; the first failure is raised afterwards. */
async function clean_up(...steps) {
  let first = null;
  for (const step of steps) {
    try {
      await step();
    } catch (error) {
      first ??= error;
    }
  }
  if (first) throw first;
}

const toast = (page) => page.locator("[data-toast-kind]");

async function open_settings(page, url) {
  await open_app(page, url);
  await page.getByRole("link", { name: "Settings" }).click();
  await page.waitForSelector('[data-screen="settings"]');
}

// --- minisign signing with a key made for the test -------------------------------------------

export function make_key() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const keyId = randomBytes(8);
  const file = `untrusted comment: minisign public key e2e\n${Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64")}\n`;
  return {
    publicKeyBase64: Buffer.from(file).toString("base64"),
    /** The signature file of `bytes`, signed over their BLAKE2b-512 digest. */
    signature(bytes, version) {
      const digest = createHash("blake2b512").update(bytes).digest();
      const sig = sign(null, digest, privateKey);
      const trusted = `timestamp:1765843200\tfile:release.tar.gz\tversion:${version}`;
      const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
      return (
        "untrusted comment: e2e signature\n" +
        `${Buffer.concat([Buffer.from("ED"), keyId, sig]).toString("base64")}\n` +
        `trusted comment: ${trusted}\n${global.toString("base64")}\n`
      );
    },
  };
}

/**
 * A program folder holding a copy of the executable under test, and a release server on
 * 127.0.0.1 that offers `version` as an archive of the same program with a marker file.
 */
export async function release_setup(exe, { version, signWith, key, installed = true }) {
  const root = mkdtempSync(join(tmpdir(), "brevo-e2e-update-"));
  const program = join(root, "install", "brevoscribe-app");
  const release = join(root, "release");
  for (const dir of [program, release]) mkdirSync(dir, { recursive: true });
  for (const name of ["brevoscribe", "libonnxruntime.so.1"]) {
    copyFileSync(join(dirname(exe), name), join(program, name));
    copyFileSync(join(dirname(exe), name), join(release, name));
  }
  execFileSync("chmod", ["755", join(program, "brevoscribe"), join(release, "brevoscribe")]);
  // An installed release and every archive carry the marker; only such a folder is replaced.
  for (const dir of installed ? [program, release] : [release]) writeFileSync(join(dir, ".brevoscribe-release"), "");
  writeFileSync(join(release, `RELEASE-${version}`), version);
  const archive = join(root, "release.tar.gz");
  // Uncompressed: the program is large and compressing it would only slow the test down.
  execFileSync("tar", ["-cf", archive, "-C", release, "."]);
  const bytes = readFileSync(archive);
  const server = createServer((req, res) => {
    if (req.url === "/update.json") {
      const url = `http://127.0.0.1:${server.address().port}/release.tar.gz`;
      const pkg = { url, signature: (signWith ?? key).signature(bytes, version), size: bytes.length };
      res.end(
        JSON.stringify({
          version,
          date: "2026-12-01T08:00:00Z",
          notes: "Faster start\nFixes",
          packages: { "linux-x86_64": pkg, "linux-aarch64": pkg },
        }),
      );
    } else if (req.url === "/release.tar.gz") {
      res.setHeader("Content-Length", bytes.length);
      res.end(bytes);
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    program,
    exe: join(program, "brevoscribe"),
    env: {
      BREVOSCRIBE_UPDATE_ENDPOINT: `http://127.0.0.1:${server.address().port}/update.json`,
      BREVOSCRIBE_UPDATE_PUBKEY: key.publicKeyBase64,
    },
    async close() {
      server.closeAllConnections();
      await new Promise((r) => server.close(r));
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// --- a local model hub with stand-in files ----------------------------------------------------

const HUB_SCRIPT = join(
  dirname(new URL(import.meta.url).pathname),
  "..",
  "..",
  "tests",
  "model",
  "fixtures",
  "model_hub.py",
);

// The repositories two models need: SenseVoice and Paraformer English with the shared ones.
const HUB_FILES = {
  "speech_fsmn_vad_zh-cn-16k-common-onnx": ["config.yaml", "am.mvn", "configuration.json", "model_quant.onnx"],
  "punc_ct-transformer_zh-cn-common-vocab272727-onnx": ["config.yaml", "tokens.json", "model_quant.onnx"],
  "speech_campplus_sv_zh-cn_16k-common-onnx": ["campplus_cn.onnx"],
  "SenseVoiceSmall-onnx": ["config.yaml", "tokens.json", "am.mvn", "model_quant.onnx"],
  "speech_paraformer-large_asr_nat-en-16k-common-vocab10020-onnx": [
    "config.yaml",
    "tokens.json",
    "am.mvn",
    "model_quant.onnx",
  ],
};

/** Serves stand-in files and pins the program's catalogue to them; model files are large enough to show progress. */
async function start_hub({ modelBytes = 200 * 1024 } = {}) {
  const root = mkdtempSync(join(tmpdir(), "brevo-e2e-hub-"));
  const pins = {};
  for (const [dir, names] of Object.entries(HUB_FILES)) {
    for (const name of names) {
      const bytes = randomBytes(name.endsWith(".onnx") ? modelBytes : 1024);
      mkdirSync(join(root, "files", dir), { recursive: true });
      writeFileSync(join(root, "files", dir, name), bytes);
      pins[`${dir}/${name}`] = { size: bytes.length, sha256: createHash("sha256").update(bytes).digest("hex") };
    }
  }
  writeFileSync(join(root, "pins.json"), JSON.stringify(pins));
  const child = spawn("/usr/bin/python3", [HUB_SCRIPT, join(root, "files")], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/PORT (\d+)/);
      if (m) resolve(Number(m[1]));
    });
    child.on("exit", (code) => reject(new Error(`hub exited with ${code}`)));
  });
  const origin = `http://127.0.0.1:${port}`;
  return {
    env: { BREVO_MODEL_HUB_ORIGIN: origin, BREVO_MODEL_CATALOGUE_PINS: join(root, "pins.json") },
    /** The next request of each named file comes slowly. */
    async slow(names) {
      await fetch(`${origin}/_script`, {
        method: "POST",
        body: JSON.stringify(Object.fromEntries(names.map((n) => [n, ["slow"]]))),
      });
    },
    close() {
      child.kill("SIGKILL");
      rmSync(root, { recursive: true, force: true });
    },
  };
}

export function register(test) {
  test("models: downloaded from a local hub with visible progress, set as default, deleted", async ({ exe }) => {
    const hub = await start_hub();
    const backend = await start_backend(exe, { extraEnv: hub.env, models: "hub" });
    const browser = await open_browser();
    try {
      const page = await browser.page();
      await open_settings(page, backend.url);
      await page.getByRole("button", { name: "Speech models" }).click();
      await page.waitForSelector('[data-screen="settings-models"]');
      const card = (id) => page.getByTestId(`model-card-${id}`);
      await card("sensevoice-small").waitFor();
      assert.equal(await page.getByTestId("model-card-paraformer-large-zh-cn-contextual").count(), 0);

      // The default model is fetched by the set-up overlay as soon as the page opens; the other
      // one is downloaded from its card.
      await wait_until("default model ready", async () =>
        (await backend.invoke("get_model_state")).body.models.some((m) => m.id === "sensevoice-small" && m.ready),
      );
      for (const id of ["paraformer-large-en"]) {
        await hub.slow(["model_quant.onnx"]);
        await card(id).getByRole("button", { name: "Download" }).click();
        // Progress shows on the card while the files arrive.
        const bar = card(id).getByRole("progressbar");
        await bar.waitFor();
        await wait_until(`${id} progress`, async () => Number((await bar.getAttribute("aria-valuenow")) ?? 0) > 0);
        await wait_until(
          `${id} ready`,
          async () => (await toast(page).count()) > 0 && (await toast(page).innerText()) === "Model is ready",
        );
        await page
          .locator("[data-toast-kind]")
          .waitFor({ state: "detached" })
          .catch(() => undefined);
      }
      await card("paraformer-large-en")
        .getByRole("button", { name: /^Select Paraformer English/ })
        .click();
      await wait_until("default changed", async () =>
        (await toast(page).innerText()).startsWith("Default model changed"),
      );
      assert.equal((await backend.invoke("get_model_state")).body.default_asr_model_id, "paraformer-large-en");

      await page.route(
        (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:dialog|message")}`,
        (route) =>
          route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify("Delete model") }),
      );
      await card("sensevoice-small").getByRole("button", { name: "Delete SenseVoice" }).click();
      await wait_until("deleted", async () => (await toast(page).innerText()) === "Model deleted");
      const state = (await backend.invoke("get_model_state")).body;
      assert.deepEqual(
        state.models.filter((m) => m.ready).map((m) => m.id),
        ["paraformer-large-en"],
      );
      assert.equal(await card("sensevoice-small").getByRole("button", { name: "Download" }).count(), 1);
    } finally {
      await clean_up(
        () => browser.close(),
        () => backend.stop(),
        () => hub.close(),
      );
    }
  });

  test("each setting changed on screen survives a restart of the back end", async ({ exe }) => {
    // A home of the test's own, kept across both runs of the back end; the models start installed.
    const home = mkdtempSync(join(tmpdir(), "brevo-e2e-home-"));
    let backend = await start_backend(exe, { home });
    const browser = await open_browser();
    const recordings = join(home, "my-recordings");
    const models = join(home, "moved-models");
    mkdirSync(recordings);
    mkdirSync(models);
    try {
      const before = (await backend.invoke("get_model_state")).body;
      const oldRoot = before.model_root;
      const installed = readdirSync(oldRoot).sort();
      const ready = before.models.filter((m) => m.ready).map((m) => m.id);
      assert.ok(ready.length > 0 && installed.length > 0, "models are installed before the move");

      const page = await browser.page();
      await open_settings(page, backend.url);
      // Every row stays inside its card: chevrons, dividers and controls alike.
      await page.getByRole("button", { name: "AI services" }).waitFor();
      const outside = await page.evaluate(() =>
        [...document.querySelectorAll("[data-screen=settings] section")].flatMap((card) => {
          const box = card.getBoundingClientRect();
          return [...card.querySelectorAll("*")]
            .filter((el) => {
              const r = el.getBoundingClientRect();
              return r.width > 0 && (r.right > box.right - 1 || r.left < box.left + 1);
            })
            .map((el) => `${el.tagName} ${el.textContent.slice(0, 30)}`);
        }),
      );
      assert.deepEqual(outside, []);
      const sw = (name) => page.getByRole("switch", { name });
      for (const name of ["Start at login", "Share anonymous usage data", "Automatic updates"]) {
        await page.waitForFunction((n) => !document.querySelector(`[aria-label="${n}"]`)?.disabled, name);
      }
      assert.equal(await sw("Automatic updates").getAttribute("aria-checked"), "true");
      assert.equal(await sw("Share anonymous usage data").getAttribute("aria-checked"), "true");

      await page.getByRole("combobox", { name: "Select appearance" }).selectOption("dark");
      await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
      // The message leaves the select just used in sight.
      await toast(page).waitFor();
      const [message, select] = [
        await toast(page).boundingBox(),
        await page.getByRole("combobox", { name: "Select appearance" }).boundingBox(),
      ];
      assert.ok(message.y >= select.y + select.height || message.y + message.height <= select.y, "toast over select");
      await page.getByRole("combobox", { name: "Select recording source" }).selectOption("systemAudio");
      await wait_until(
        "recording source",
        async () => (await backend.invoke("get_recording_source")).body?.kind === "systemAudio",
      );
      for (const name of ["Start at login", "Share anonymous usage data", "Automatic updates"]) {
        const checked = await sw(name).getAttribute("aria-checked");
        await sw(name).click();
        await wait_until(
          `${name} saved`,
          async () => (await sw(name).getAttribute("aria-checked")) !== checked && !(await sw(name).isDisabled()),
        );
      }
      const paths = page.getByTestId("path-text");
      await pick_folder(page, recordings);
      await page.getByRole("button", { name: "Change" }).nth(1).click();
      await wait_until("recording folder", async () => (await paths.nth(1).textContent()) === recordings);
      assert.equal((await backend.invoke("get_recording_dir")).body, recordings);

      // The model folder moves with the installed models: the screen covers itself while they
      // are carried over, then shows the new folder.
      await page.unroute((url) => url.pathname.includes("dialog"));
      await pick_folder(page, models);
      await page.getByRole("button", { name: "Change" }).nth(0).click();
      await wait_until(
        "model folder moved",
        async () =>
          (await page.getByTestId("model-migration").count()) === 0 && (await paths.nth(0).textContent()) === models,
        60000,
      );
      assert.deepEqual(readdirSync(models).sort(), installed);
      assert.deepEqual(
        readdirSync(oldRoot).filter((name) => installed.includes(name)),
        [],
        "the old folder no longer holds the models",
      );
      // The message speaks the language just chosen, not the one it replaced.
      await page.getByRole("combobox", { name: "Select language" }).selectOption("zh-Hans");
      await page.waitForFunction(() => document.querySelector("[data-toast-kind]")?.textContent === "语言已更新");
      await page.getByRole("combobox", { name: "选择语言" }).selectOption("zh-Hant");
      await page.waitForFunction(() => document.querySelector("[data-toast-kind]")?.textContent === "語言已更新");
      await page.getByRole("combobox", { name: "選擇語言" }).selectOption("ja");
      await page.waitForFunction(
        () => document.querySelector("[data-toast-kind]")?.textContent === "言語を更新しました",
      );
      await page.waitForFunction(() => document.documentElement.lang === "ja");
      await wait_until("language saved", async () => (await backend.invoke("get_ui_locale")).body === "ja");

      await backend.stop();
      // The restart stages the stand-ins into the default folder again; the moved ones are what counts.
      backend = await start_backend(exe, { home });
      // Whatever is used from here on can only come from the moved folder.
      rmSync(oldRoot, { recursive: true, force: true });
      await open_app(page, backend.url);
      await page.waitForFunction(() => document.documentElement.lang === "ja");
      await page.getByRole("link", { name: "設定" }).click();
      await page.waitForSelector('[data-screen="settings"]');
      const state = () =>
        page.evaluate(() => {
          const selects = [...document.querySelectorAll("select")].map((s) => s.value);
          const paths = [...document.querySelectorAll('[data-testid="path-text"]')].map((p) => p.textContent);
          const switches = [...document.querySelectorAll('[role="switch"]')].map((s) => [
            s.disabled,
            s.getAttribute("aria-checked"),
          ]);
          return { selects, paths, switches };
        });
      await wait_until("settings loaded", async () => {
        const s = await state();
        return (
          s.switches.length === 3 &&
          s.switches.every(([disabled]) => !disabled) &&
          s.paths[0] === models &&
          s.paths[1] === recordings
        );
      });
      const s = await state();
      assert.deepEqual(s.selects, ["ja", "dark", "systemAudio"]);
      // Start at login on; analytics off; automatic updates off.
      assert.deepEqual(
        s.switches.map(([, checked]) => checked),
        ["true", "false", "false"],
      );
      assert.ok(existsSync(join(home, "config", "autostart", "com.brevoscribe.desktop")));
      assert.deepEqual((await backend.invoke("get_software_update_settings")).body, {
        check_on_startup_enabled: false,
      });
      // The models the back end lists as installed are the moved ones, and the default one checks out.
      const after = (await backend.invoke("get_model_state")).body;
      assert.equal(after.model_root, models);
      assert.deepEqual(
        after.models.filter((m) => m.ready).map((m) => m.id),
        ready,
      );
      const check = (await backend.invoke("check_default_model")).body;
      assert.deepEqual([check.ready, check.model_root], [true, models]);
      // And they still transcribe.
      const spoken = join(home, "greeting.wav");
      execFileSync("espeak-ng", ["-w", spoken, "Hello there. The models moved."]);
      assert.equal((await backend.invoke("import_media", { paths: [spoken] })).status, 200);
      await wait_until(
        "transcript",
        async () => {
          const active = (await backend.invoke("list_active_tasks")).body;
          assert.deepEqual(
            active.filter((t) => t.status === "failed").map((t) => t.error),
            [],
            "the transcription failed",
          );
          return active.length === 0;
        },
        120000,
      );
      assert.deepEqual(
        (await backend.invoke("list_history")).body.map((item) => item.file_name),
        ["greeting.wav"],
      );
    } finally {
      await clean_up(
        () => browser.close(),
        () => backend.stop(),
        () => rmSync(home, { recursive: true, force: true }),
      );
    }
  });

  test("update: a bad signature is refused with its text and installs nothing", async ({ exe }) => {
    const key = make_key();
    const setup = await release_setup(exe, { version: "0.4.5", key, signWith: make_key() });
    const backend = await start_backend(setup.exe, { extraEnv: setup.env, toolsFrom: exe });
    const browser = await open_browser();
    try {
      const page = await browser.page();
      await open_app(page, backend.url);
      // The start-up check finds the release, tries it and shows why it was refused.
      const dialog = page.getByTestId("update-dialog");
      await dialog.waitFor();
      assert.ok((await dialog.innerText()).includes("New version 0.4.5 available"));
      await page.getByTestId("update-error").waitFor();
      assert.equal(
        await page.getByTestId("update-error").innerText(),
        "The update's signature is invalid; it was not installed",
      );
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.waitForFunction((s) => document.documentElement.dataset.theme === s, scheme);
        await expect_readable(page, `update dialog with its refusal, ${scheme}`);
      }
      await page.emulateMedia({ colorScheme: "light" });
      await page.getByRole("button", { name: "Update now" }).click();
      await wait_until(
        "second refusal",
        async () =>
          backend
            .readLogs()
            .split("\n")
            .filter((l) => l.includes("code=420005")).length >= 2,
      );
      assert.ok(!existsSync(join(setup.program, "RELEASE-0.4.5")));
      assert.ok(!existsSync(`${setup.program}.previous`));
      assert.equal(backend.urls.length, 1);
    } finally {
      await clean_up(
        () => browser.close(),
        () => backend.stop(),
        () => setup.close(),
      );
    }
  });

  test("update: at start, a program that is not an installed release says why it cannot update itself", async ({
    exe,
  }) => {
    const key = make_key();
    const setup = await release_setup(exe, { version: "0.4.5", key, installed: false });
    const backend = await start_backend(setup.exe, { locale: "ja_JP.UTF-8", extraEnv: setup.env, toolsFrom: exe });
    const browser = await open_browser();
    try {
      const page = await browser.page();
      await open_app(page, backend.url);
      const error = page.getByTestId("update-error");
      await error.waitFor();
      assert.equal(
        await error.innerText(),
        "このアプリはリリースパッケージからインストールされていないため、自動で更新できません。新しいバージョンをダウンロードしてインストールしてください",
      );
      mkdirSync(artifacts_dir, { recursive: true });
      await page.screenshot({ path: join(artifacts_dir, "update-not-installed-release-ja.png") });
      assert.ok(backend.readLogs().includes("code=420008"));
      assert.ok(!existsSync(join(setup.program, "RELEASE-0.4.5")));
    } finally {
      await clean_up(
        () => browser.close(),
        () => backend.stop(),
        () => setup.close(),
      );
    }
  });

  test("update: the same version is not offered; a manual check says the program is up to date", async ({ exe }) => {
    const key = make_key();
    const setup = await release_setup(exe, { version: "0.4.4", key });
    const backend = await start_backend(setup.exe, { extraEnv: setup.env, toolsFrom: exe });
    const browser = await open_browser();
    try {
      const page = await browser.page();
      await open_settings(page, backend.url);
      await page.getByRole("button", { name: "Check for updates" }).click();
      await wait_until(
        "up-to-date toast",
        async () => (await toast(page).count()) > 0 && (await toast(page).innerText()) === "You're up to date",
      );
      assert.equal(await page.getByTestId("update-dialog").count(), 0);
      assert.ok(!existsSync(join(setup.program, "RELEASE-0.4.4")));
    } finally {
      await clean_up(
        () => browser.close(),
        () => backend.stop(),
        () => setup.close(),
      );
    }
  });

  test("update: a newer signed release installs at start and the program restarts into it", async ({ exe }) => {
    const key = make_key();
    const setup = await release_setup(exe, { version: "0.4.5", key });
    const backend = await start_backend(setup.exe, { extraEnv: setup.env, toolsFrom: exe });
    const browser = await open_browser();
    try {
      const page = await browser.page();
      await open_app(page, backend.url);
      await wait_until("restart", async () => backend.urls.length >= 2, 60000);
      assert.ok(existsSync(join(setup.program, "RELEASE-0.4.5")));
      // The restarted program answers and has removed the replaced folder.
      const restarted = new URL(backend.urls[1]);
      const res = await fetch(`${restarted.origin}/ipc/get_software_update_settings`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${restarted.searchParams.get("token")}` },
        body: "{}",
      });
      assert.equal(res.status, 200);
      assert.ok(!existsSync(`${setup.program}.previous`));
      assert.ok(backend.readLogs().includes("[updater][install] installed version=0.4.5"));
    } finally {
      await clean_up(
        () => browser.close(),
        () => backend.stop(),
        () => setup.close(),
      );
    }
  });

  test("update: the unattended restart waits for a running model download", async ({ exe }) => {
    const key = make_key();
    // Large enough that the download outlasts the installation (about 12 s per slow file).
    const hub = await start_hub({ modelBytes: 600 * 1024 });
    const setup = await release_setup(exe, { version: "0.4.5", key });
    const backend = await start_backend(setup.exe, {
      extraEnv: { ...setup.env, ...hub.env },
      models: "hub",
      toolsFrom: exe,
    });
    const browser = await open_browser();
    try {
      // Every model file of the download comes slowly.
      await hub.slow(["model_quant.onnx", "model_quant.onnx", "campplus_cn.onnx"]);
      const download = backend.invoke("download_model", { modelId: "sensevoice-small", repair: false });
      // Awaited further down; a failure before then must fail this test, not end the whole run.
      download.catch(() => undefined);
      await wait_until("download running", async () => {
        const progress = (await backend.invoke("get_model_download_progress")).body;
        return progress !== null && progress.phase === "downloading";
      });
      const page = await browser.page();
      await open_app(page, backend.url);
      await wait_until("installed", async () =>
        backend.readLogs().includes("[updater][install] installed version=0.4.5"),
      );
      // The restart's waiter logs from a thread of its own, just after the installation.
      await wait_until("restart held back", async () =>
        backend.readLogs().includes("[updater][restart] waiting busy=model_download:sensevoice-small"),
      );
      assert.equal(backend.urls.length, 1);
      // The download ends whole; only then does the program restart into the new release.
      assert.equal((await download).status, 200);
      await wait_until("restart", async () => backend.urls.length >= 2, 60000);
      const restarted = new URL(backend.urls[1]);
      const res = await fetch(`${restarted.origin}/ipc/get_model_state`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${restarted.searchParams.get("token")}` },
        body: "{}",
      });
      const state = await res.json();
      assert.ok(state.models.find((m) => m.id === "sensevoice-small").ready);
      assert.ok(existsSync(join(setup.program, "RELEASE-0.4.5")));
    } finally {
      await clean_up(
        () => browser.close(),
        () => backend.stop(),
        () => setup.close(),
        () => hub.close(),
      );
    }
  });
}
