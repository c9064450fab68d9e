// Starts the real back end headless in a throw-away home and reads the page address it prints.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, rmSync, chmodSync, readdirSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");

/** The executable under test: $BREVO_EXE, else the usual build folders. */
export function find_executable() {
  const candidates = [
    process.env.BREVO_EXE,
    join(repo, "build-frontend", "brevoscribe"),
    join(repo, "build", "brevoscribe"),
  ];
  return candidates.find((p) => p && existsSync(p)) ?? null;
}

/** The helper that stages stand-in model files, built beside the executable's tests. */
function standin_tool(exe) {
  const tool = process.env.BREVO_STAGE_MODELS ?? join(dirname(exe), "tests", "model", "stage_model_standins");
  if (!existsSync(tool)) throw new Error(`${tool} not found: build the tests (target stage_model_standins)`);
  return tool;
}

/** The scripted stand-in hub of the model tests, serving `root`; resolves once it listens. */
async function start_model_hub(root) {
  const script = join(repo, "tests", "model", "fixtures", "model_hub.py");
  const child = spawn("/usr/bin/python3", [script, root], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolvePort, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/PORT (\d+)/);
      if (m) resolvePort(Number(m[1]));
    });
    child.on("exit", (code) => reject(new Error(`model hub exited with ${code}`)));
  });
  const origin = `http://127.0.0.1:${port}`;
  return {
    origin,
    /** Queues how the next requests of a file are answered, e.g. {"model_quant.onnx": ["status:500"]}. */
    async script(modes) {
      await fetch(`${origin}/_script`, { method: "POST", body: JSON.stringify(modes) });
    },
    stop() {
      child.kill("SIGTERM");
    },
  };
}

/**
 * Starts the program headless. Models are stand-ins, never fetched from the internet:
 * - "installed" (default): every model is already in the model folder, so the default model is ready;
 * - "hub": nothing installed, downloads come from a local stand-in hub (`backend.hub`).
 */
export async function start_backend(
  exe,
  { locale = "en_US.UTF-8", timeoutMs = 30000, models = "installed", extraEnv = {} } = {},
) {
  const home = mkdtempSync(join(tmpdir(), "brevo-e2e-home-"));
  const dirs = { data: "data", state: "state", config: "config", cache: "cache", runtime: "run" };
  for (const d of Object.values(dirs)) mkdirSync(join(home, d), { recursive: true });
  chmodSync(join(home, dirs.runtime), 0o700);
  const hubRoot = join(home, "hub");
  const pins = join(home, "pins.json");
  const modelRoot = join(home, dirs.data, "com.brevoscribe", "models");
  execFileSync(standin_tool(exe), models === "installed" ? [hubRoot, pins, modelRoot] : [hubRoot, pins]);
  const hub = models === "hub" ? await start_model_hub(hubRoot) : null;
  const env = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: home,
    XDG_DATA_HOME: join(home, dirs.data),
    XDG_STATE_HOME: join(home, dirs.state),
    XDG_CONFIG_HOME: join(home, dirs.config),
    XDG_CACHE_HOME: join(home, dirs.cache),
    XDG_RUNTIME_DIR: join(home, dirs.runtime),
    LANG: locale,
    LC_ALL: locale,
    LC_MESSAGES: locale,
  };
  if (process.env.BREVO_SHARED_DIR) env.BREVO_SHARED_DIR = process.env.BREVO_SHARED_DIR;
  env.BREVO_MODEL_CATALOGUE_PINS = pins;
  // Without a hub of its own the program is pointed at a closed port: nothing leaves the machine.
  env.BREVO_MODEL_HUB_ORIGIN = hub?.origin ?? "http://127.0.0.1:9";
  Object.assign(env, extraEnv);
  // No DISPLAY / WAYLAND_DISPLAY: the back end runs headless.
  const child = spawn(exe, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr = (stderr + d).slice(-8000)));

  const url = await new Promise((resolveUrl, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`no URL line within ${timeoutMs} ms\n${stderr}`)), timeoutMs);
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/Brevoscribe UI: (http:\/\/\S+)/);
      if (m) {
        clearTimeout(timer);
        resolveUrl(m[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`back end exited with ${code} before printing its URL\n${stderr}`));
    });
  }).catch((error) => {
    hub?.stop();
    throw error;
  });

  const origin = new URL(url).origin;
  const token = new URL(url).searchParams.get("token");
  return {
    url,
    hub,
    origin,
    token,
    home,
    logDir: join(home, dirs.state, "com.brevoscribe", "logs"),
    /** Calls a command directly over the bridge, as the page would. */
    async invoke(name, args = {}) {
      const res = await fetch(`${origin}/ipc/${encodeURIComponent(name)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
        body: JSON.stringify(args),
      });
      const text = await res.text();
      return { status: res.status, body: text ? JSON.parse(text) : null };
    },
    readLogs() {
      if (!existsSync(this.logDir)) return "";
      return readdirSync(this.logDir)
        .filter((f) => f.endsWith(".log"))
        .map((f) => readFileSync(join(this.logDir, f), "utf8"))
        .join("\n");
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((r) => {
          const t = setTimeout(() => {
            child.kill("SIGKILL");
            r();
          }, 5000);
          child.on("exit", () => {
            clearTimeout(t);
            r();
          });
        });
      }
      hub?.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}
