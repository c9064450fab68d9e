// Starts the real back end headless in a throw-away home and reads the page address it prints.
import { spawn } from "node:child_process";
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

export async function start_backend(exe, { locale = "en_US.UTF-8", timeoutMs = 30000, extraEnv = {} } = {}) {
  const home = mkdtempSync(join(tmpdir(), "brevo-e2e-home-"));
  const dirs = { data: "data", state: "state", config: "config", cache: "cache", runtime: "run" };
  for (const d of Object.values(dirs)) mkdirSync(join(home, d), { recursive: true });
  chmodSync(join(home, dirs.runtime), 0o700);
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
  });

  const origin = new URL(url).origin;
  const token = new URL(url).searchParams.get("token");
  return {
    url,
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
      rmSync(home, { recursive: true, force: true });
    },
  };
}
