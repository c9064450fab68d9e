// The scripted account service of the back end's own tests, started on 127.0.0.1 for a test.
import { spawn } from "node:child_process";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const script = join(
  resolve(dirname(fileURLToPath(import.meta.url)), "..", ".."),
  "tests/auth/fixtures/account_server.py",
);

export async function start_account_server() {
  const child = spawn("/usr/bin/python3", [script], { stdio: ["ignore", "pipe", "inherit"] });
  const port = await new Promise((resolvePort, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = out.match(/PORT (\d+)/);
      if (m) resolvePort(Number(m[1]));
    });
    child.on("exit", (code) => reject(new Error(`account server exited with ${code}`)));
  });
  const origin = `http://127.0.0.1:${port}`;
  const control = (path, body) =>
    fetch(`${origin}${path}`, { method: body === undefined ? "GET" : "POST", body: body && JSON.stringify(body) });
  return {
    origin,
    /** Queues answers of a path: {status, body} or {text}, with an optional stall in seconds. */
    script: (path, answers) => control("/_script", { [path]: answers }),
    set_default: (path, answer) => control("/_default", { [path]: answer }),
    requests_of: async (path) => (await (await control("/_log")).json()).filter((r) => r.path === path),
    stop: () => child.kill("SIGKILL"),
  };
}

export const ok = (data = null) => ({ status: 200, body: { code: "000000", message: "ok", data } });
export const refusal = (code) => ({ status: 200, body: { code, message: "refused" } });

/** A JWT whose payload holds only its expiry. */
export function jwt_with_exp(exp) {
  const payload = Buffer.from(JSON.stringify({ exp })).toString("base64url");
  return `eyJhbGciOiJIUzI1NiJ9.${payload}.sig`;
}
