// The real desktop window (GTK and WebKitGTK under Xvfb) driven through WebDriver, and the same
// small set of page actions over Playwright, so that one scenario runs in both.
//
// The program lets WebDriver in only when BREVO_WEBDRIVER=1; WebKitWebDriver then attaches to the
// window's web view through the inspector address that WEBKIT_INSPECTOR_SERVER gives it.
import { execFile, spawn } from "node:child_process";
import { existsSync, writeFileSync } from "node:fs";
import { promisify } from "node:util";
import { createServer } from "node:net";
import { start_backend } from "./backend.mjs";

export const WEBDRIVER = process.env.BREVO_WEBKIT_DRIVER ?? "/usr/bin/WebKitWebDriver";
export const XDOTOOL = "/usr/bin/xdotool";

const free_port = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

/** Answers `value` once `read` resolves to something truthy, or throws after `ms`. */
// The default bound is generous: a window's first paint on a busy machine can take many seconds,
// and a bound that fails a working program proves nothing.
export async function until(what, read, ms = 30000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await read();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const SCREEN = { width: 1280, height: 800 };

/** Xvfb on a display it picks itself (-displayfd). */
async function start_xvfb() {
  const child = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", `${SCREEN.width}x${SCREEN.height}x24`, "-nolisten", "tcp"],
    {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    },
  );
  const display = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb gave no display within 10 s")), 10000);
    child.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve(`:${text.trim()}`);
      }
    });
    child.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => child.kill("SIGTERM") };
}

// --- a minimal W3C WebDriver client -------------------------------------------------------------

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const KEYS = {
  Enter: "\uE007",
  End: "\uE010",
  Escape: "\uE00C",
  Tab: "\uE004",
  Home: "\uE011",
  ArrowUp: "\uE013",
  ArrowDown: "\uE015",
  Space: "\uE00D",
};
const SHIFT = "\uE008";

class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  async call(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(answer.value)}`);
    return answer.value;
  }

  /** Runs a function's source in the page with JSON arguments; element results come back as references. */
  execute(fn, ...args) {
    return this.call("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1))).then(done, (e) => done({ __error: String(e) }));`,
      args,
    }).then((value) => {
      if (value && value.__error) throw new Error(value.__error);
      return value;
    });
  }
}

/** Page-side lookup shared by both surfaces: the element of a role-like kind with that name. */
const FIND = `(kind, name) => {
  const label = (el) => (el.getAttribute("aria-label") ?? el.textContent ?? "").trim();
  const visible = (el) => el.getClientRects().length > 0;
  const selectors = { button: "button", link: "a", textbox: "input, textarea", combobox: "select", css: null };
  const all = kind === "css" ? [...document.querySelectorAll(name)] : [...document.querySelectorAll(selectors[kind])];
  return (kind === "css" ? all : all.filter((el) => label(el) === name)).find(visible) ?? null;
}`;

/** Runs an X client against `display`; answers its standard output. */
async function on_display(display, file, args) {
  return (await promisify(execFile)(file, args, { env: { ...process.env, DISPLAY: display }, timeout: 30000 })).stdout;
}

/**
 * Answers the next GTK save dialog titled `title` on `display` as a user does: types the path into
 * its name field and presses Enter. WebDriver reaches only the page, and the dialog is the
 * toolkit's own window, so the keys go in through the X server (XTEST).
 */
async function answer_gtk_save_dialog(display, title, path) {
  const run = (...args) => on_display(display, XDOTOOL, args);
  const [id] = (await run("search", "--sync", "--onlyvisible", "--name", `^${title}$`)).trim().split("\n");
  await run("windowfocus", "--sync", id);
  // The field holds the proposed name, selected; the whole text is replaced by the full path.
  await run("key", "--clearmodifiers", "ctrl+a");
  await run("type", "--delay", "20", path);
  await run("key", "Return");
}

/** The program's largest window on `display`, as X geometry: { id, width, height, x, y }. */
async function main_window_geometry(display) {
  const tree = await on_display(display, "xwininfo", ["-root", "-tree"]);
  const windows = [...tree.matchAll(/(0x[0-9a-f]+) .*\("brevoscribe" "[^"]*"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/g)].map(
    (m) => ({
      id: m[1],
      width: Number(m[2]),
      height: Number(m[3]),
      x: Number(m[4]),
      y: Number(m[5]),
    }),
  );
  if (windows.length === 0) throw new Error("no window of the program on the display");
  return windows.reduce((a, b) => (b.width * b.height > a.width * a.height ? b : a));
}

/** A PNG of the program's window as the X server shows it, without the pointer. */
async function capture_window(display, path) {
  const { width, height, x, y } = await main_window_geometry(display);
  // The pointer is parked in the screen's far corner, off the window, so that no tooltip or hover
  // of wherever it last was is in the picture.
  await on_display(display, XDOTOOL, ["mousemove", String(SCREEN.width - 1), String(SCREEN.height - 1)]);
  await promisify(execFile)(
    "ffmpeg",
    [
      "-hide_banner",
      "-loglevel",
      "error",
      "-f",
      "x11grab",
      "-draw_mouse",
      "0",
      "-video_size",
      `${width}x${height}`,
    ].concat(["-i", `${display}+${Math.max(x, 0)},${Math.max(y, 0)}`, "-frames:v", "1", "-y", path]),
    { timeout: 30000 },
  );
}

/** The same few page actions over WebDriver (the window) or Playwright (Chromium). */
export function webdriver_surface(session, display) {
  const element = async (kind, name) => {
    const found = await until(`${kind} "${name}"`, () => session.execute(FIND, kind, name));
    return found[ELEMENT];
  };
  return {
    kind: "window",
    evaluate: (fn, ...args) => session.execute(String(fn), ...args),
    async click(kind, name) {
      await session.call("POST", `/element/${await element(kind, name)}/click`, {});
    },
    async select(name, value) {
      const select = await element("combobox", name);
      const option = await session.call("POST", `/element/${select}/element`, {
        using: "css selector",
        value: `option[value="${value}"]`,
      });
      await session.call("POST", `/element/${option[ELEMENT]}/click`, {});
    },
    // Key presses as a keyboard makes them, to whatever holds the focus.
    async type(text) {
      const keys = KEYS[text] ? [KEYS[text]] : [...text];
      const actions = keys.flatMap((value) => [
        { type: "keyDown", value },
        { type: "keyUp", value },
      ]);
      await session.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    },
    /** A press of the pointer's left button at a point of the page, through the X server as a mouse makes it. */
    async pointer_click(x, y) {
      const { id } = await main_window_geometry(display);
      await on_display(display, XDOTOOL, ["mousemove", "--window", id, String(Math.round(x)), String(Math.round(y))]);
      await on_display(display, XDOTOOL, ["click", "1"]);
    },
    /** One named key (`KEYS`), with Shift held when asked. */
    async press(key, { shift = false } = {}) {
      const down = shift ? [{ type: "keyDown", value: SHIFT }] : [];
      const up = shift ? [{ type: "keyUp", value: SHIFT }] : [];
      const actions = [...down, { type: "keyDown", value: KEYS[key] }, { type: "keyUp", value: KEYS[key] }, ...up];
      await session.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    },
    /** Resizes the window through the X server, as a user dragging its edge does, and waits for the page. */
    async resize(width, height) {
      const { id } = await main_window_geometry(display);
      await on_display(display, XDOTOOL, ["windowsize", id, String(width), String(height)]);
      await until(`the window at ${width}x${height}`, async () => {
        const [w, h] = await session.execute("() => [window.innerWidth, window.innerHeight]");
        return w === width && h === height;
      });
    },
    // What the X server shows, as a user sees it: WebDriver's own capture waits for a composited
    // frame, which a window painting without compositing (no GPU) never delivers.
    async screenshot(path) {
      await capture_window(display, path);
    },
    /** Starts waiting for the save dialog; `done` settles once `path` was given to it. */
    async save_dialog(title, path) {
      if (!existsSync(XDOTOOL)) throw new Error(`${XDOTOOL} not found (install xdotool)`);
      const done = answer_gtk_save_dialog(display, title, path);
      done.catch(() => undefined); // awaited by the caller after its click; not unhandled meanwhile
      return { done };
    },
  };
}

export function playwright_surface(page) {
  const element = async (kind, name) => {
    // A source expression: run by the browser's debugger protocol, beyond the page's script policy.
    return until(`${kind} "${name}"`, async () =>
      (await page.evaluateHandle(`(${FIND})(${JSON.stringify(kind)}, ${JSON.stringify(name)})`)).asElement(),
    );
  };
  return {
    kind: "chromium",
    evaluate: (fn, ...args) => page.evaluate(`(${fn})(...${JSON.stringify(args)})`),
    async click(kind, name) {
      await (await element(kind, name)).click();
    },
    async select(name, value) {
      await (await element("combobox", name)).selectOption(value);
    },
    async type(text) {
      if (KEYS[text]) await page.keyboard.press(text);
      else await page.keyboard.type(text);
    },
    async press(key, { shift = false } = {}) {
      await page.keyboard.press(shift ? `Shift+${key}` : key);
    },
    async screenshot(path) {
      await page.screenshot({ path });
    },
    async pointer_click(x, y) {
      await page.mouse.click(x, y);
    },
    async resize(width, height) {
      await page.setViewportSize({ width, height });
    },
    /**
     * A headless back end shows no dialog, and so grants no write either: the pick is answered for
     * the page and the write is done here, as the dialog's grant would let the back end do it.
     */
    async save_dialog(title, path) {
      await page.route(
        (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:dialog|save")}`,
        (route) => route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(path) }),
        { times: 1 },
      );
      await page.route(
        (url) => url.pathname === `/ipc/${encodeURIComponent("plugin:fs|write_file")}`,
        (route) => {
          const args = JSON.parse(route.request().postData());
          writeFileSync(args.path, Buffer.from(args.data, "base64"));
          route.fulfill({ status: 200, contentType: "application/json", body: "null" });
        },
        { times: 1 },
      );
      return { done: Promise.resolve() };
    },
  };
}

/**
 * The program with its real window on a private Xvfb display, WebDriver attached. `stop()` ends
 * the session, the driver, the program and the display.
 */
export async function start_window(exe, options = {}) {
  if (!existsSync(WEBDRIVER)) throw new Error(`${WEBDRIVER} not found (install webkit2gtk-driver)`);
  const xvfb = await start_xvfb();
  const inspector = await free_port();
  let backend = null;
  let driver = null;
  let session = null;
  const stop = async () => {
    try {
      if (session) await session.call("DELETE", "").catch(() => undefined);
      driver?.kill("SIGTERM");
      await backend?.stop();
    } finally {
      xvfb.stop();
    }
  };
  try {
    backend = await start_backend(exe, {
      ...options,
      extraEnv: {
        ...options.extraEnv,
        DISPLAY: xvfb.display,
        BREVO_WEBDRIVER: "1",
        WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}`,
        GDK_BACKEND: "x11",
      },
    });
    const port = await free_port();
    driver = spawn(WEBDRIVER, [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {
      stdio: ["ignore", "ignore", "inherit"],
    });
    const base = `http://127.0.0.1:${port}`;
    const created = await until(
      "a WebDriver session",
      async () => {
        try {
          const response = await fetch(`${base}/session`, {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify({ capabilities: { alwaysMatch: {} } }),
            signal: AbortSignal.timeout(20000),
          });
          return (await response.json()).value;
        } catch {
          return null;
        }
      },
      30000,
    );
    if (!created.sessionId) throw new Error(`no WebDriver session: ${JSON.stringify(created)}`);
    session = new WebDriverSession(base, created.sessionId);
    return { backend, session, surface: webdriver_surface(session, xvfb.display), display: xvfb.display, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
