// Figures of the real desktop window (WebKitGTK under Xvfb), printed, not asserted: what a user of
// the shipped window waits for, beside the Chromium figures of the same screens.
import { existsSync, readdirSync } from "node:fs";
import { LONG_TRANSCRIPT_SQL, seed, time_long_transcript_open } from "./history.mjs";
import { start_window, until } from "./window.mjs";

const OPENS = 3;

// Without a GPU render node the window paints without compositing (see the main window).
function compositing() {
  const gpu = existsSync("/dev/dri") && readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
  return gpu ? "composited on the GPU" : "painted without compositing: no GPU render node";
}

export function register_window_figures(test) {
  test("window: the long transcript's figures in the desktop window (printed, not asserted)", async ({ exe }) => {
    const window = await start_window(exe);
    const { surface } = window;
    try {
      await seed(window.backend, LONG_TRANSCRIPT_SQL);
      await until("the layout", () => surface.evaluate(() => Boolean(document.querySelector("nav[aria-label]"))));
      const to_history = async () => {
        await surface.click("link", "History");
        await until("the long record's row", () =>
          surface.evaluate(() => Boolean(document.querySelector('tr[data-task-id="long"]'))),
        );
        // The list's own first paint is not part of the figure.
        await new Promise((r) => setTimeout(r, 500));
      };
      const opens = [];
      for (let i = 0; i < OPENS; i += 1) {
        await to_history();
        opens.push(await surface.evaluate(time_long_transcript_open));
      }
      const list = (key) => opens.map((o) => o[key]).join(" / ");
      console.log(
        `  figure  transcript of 3,000 segments in the desktop window (${compositing()}), ${OPENS} opens: first paragraphs painted ${list("first")} ms after the click, all in the page and the screen painted ${list("all")} ms, the end painted ${list("end")} ms after scrolling there`,
      );
    } finally {
      await window.stop();
    }
  });
}
