// What the AI provider scenario needs beside the back end: a private Secret Service (session bus
// and an unlocked keyring) and the scripted chat-completion provider of the C++ tests.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, chmodSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const PROVIDER_SCRIPT = join(repo, "tests", "ai_content", "byok", "fixtures", "chat_provider.py");

/** Resolves with the first line the child prints on standard output. */
function first_line(child, what, timeoutMs = 20000) {
  return new Promise((resolveLine, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`${what}: nothing printed in time`)), timeoutMs);
    child.stdout.on("data", (d) => {
      out += d;
      const end = out.indexOf("\n");
      if (end >= 0) {
        clearTimeout(timer);
        resolveLine(out.slice(0, end));
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} exited with ${code}`));
    });
  });
}

export async function start_keyring() {
  const home = mkdtempSync(join(tmpdir(), "brevo-e2e-keyring-"));
  mkdirSync(join(home, "share"), { recursive: true });
  mkdirSync(join(home, "run"), { recursive: true });
  chmodSync(join(home, "run"), 0o700);
  const bus = spawn("/usr/bin/dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = (await first_line(bus, "dbus-daemon")).trim();
  const env = {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    HOME: home,
    XDG_DATA_HOME: join(home, "share"),
    XDG_RUNTIME_DIR: join(home, "run"),
    DBUS_SESSION_BUS_ADDRESS: address,
  };
  const keyring = spawn("/usr/bin/gnome-keyring-daemon", ["--unlock", "--components=secrets", "--foreground"], {
    env,
    stdio: ["pipe", "ignore", "ignore"],
  });
  keyring.stdin.end("brevoscribe-e2e-password");
  const deadline = Date.now() + 20000;
  for (;;) {
    const asked = spawnSync(
      "dbus-send",
      [
        "--session",
        "--print-reply",
        "--dest=org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner",
        "string:org.freedesktop.secrets",
      ],
      { env, encoding: "utf8" },
    );
    if (asked.stdout?.includes("boolean true")) break;
    if (Date.now() > deadline) throw new Error("the keyring never took its bus name");
    await sleep(50);
  }
  return {
    address,
    stop() {
      keyring.kill("SIGTERM");
      bus.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export async function start_chat_provider() {
  const child = spawn("/usr/bin/python3", [PROVIDER_SCRIPT], { stdio: ["ignore", "pipe", "ignore"] });
  const line = await first_line(child, "chat provider");
  const port = Number(line.replace("PORT ", ""));
  const origin = `http://127.0.0.1:${port}`;
  return {
    baseUrl: `${origin}/v1`,
    async requests() {
      return (await fetch(`${origin}/_log`)).json();
    },
    /** Queues replies for the next requests (see the script's description of a reply). */
    async script(replies) {
      await fetch(`${origin}/_script`, { method: "POST", body: JSON.stringify(replies) });
    },
    /** Lets a reply go on past its chunk {hold: name}. */
    async release(name) {
      await fetch(`${origin}/_release`, { method: "POST", body: JSON.stringify(name) });
    },
    stop() {
      child.kill("SIGKILL");
    },
  };
}
