// Text contrast as the page draws it: every visible text is held to WCAG AA (4.5:1, or 3:1 for
// large text) against the background it is painted on. The check runs inside the page, so the
// colours are the computed ones of the theme in force, in Chromium and in the desktop window alike.
import assert from "node:assert/strict";

/** Normal text needs this ratio; large text (24 px, or 18.66 px bold) needs LARGE_RATIO. */
export const NORMAL_RATIO = 4.5;
export const LARGE_RATIO = 3;

/**
 * Page-side function (its source runs through either surface's evaluate): once the page's
 * transitions have ended, answers one entry per visible text whose contrast is below its minimum,
 * { text, ratio, need, fg, bg, where }.
 *
 * - A text is visible when the middle of one of its line boxes hits its own element (or one of
 *   that element's descendants) with nothing painted above it: text scrolled out of its
 *   container, clipped, or under a dialog's backdrop is not looked at.
 * - Its colour is the computed colour with its alpha, times the opacity of its element and every
 *   ancestor; the background is every ancestor's background colour composited from the first
 *   opaque one up. A background image (a gradient, a picture) makes the background unknown and
 *   the text is skipped: none of the screens puts text on one.
 * - Text of a disabled control is exempt, as WCAG exempts inactive components; so is text faded
 *   out to under 10 % opacity, which is not shown.
 * - Besides text nodes, the value of a text field or select and a shown placeholder are texts.
 */
export const CHECK_CONTRAST = `async (normal, large) => {
  // Colours in a transition (a theme switch, a hover) are measured once they have arrived; endless
  // animations (spinners) are not waited for, and nothing is waited for longer than 2 s.
  const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
  await Promise.race([
    Promise.allSettled(finite.map((a) => a.finished)),
    new Promise((resolve) => setTimeout(resolve, 2000)),
  ]);
  const parse = (c) => {
    const m = c.match(/rgba?\\(([^)]+)\\)/);
    if (!m) return null;
    const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const over = (top, under) => {
    const a = top.a + under.a * (1 - top.a);
    if (a === 0) return { r: 0, g: 0, b: 0, a: 0 };
    const mix = (k) => (top[k] * top.a + under[k] * under.a * (1 - top.a)) / a;
    return { r: mix("r"), g: mix("g"), b: mix("b"), a };
  };
  const lum = (c) => {
    const ch = (v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
  };
  const ratio = (a, b) => {
    const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const hex = (c) => "rgb(" + [c.r, c.g, c.b].map((v) => Math.round(v)).join(" ") + (c.a < 1 ? " / " + c.a.toFixed(2) : "") + ")";

  const background = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.backgroundImage && s.backgroundImage !== "none") return null;
      const c = parse(s.backgroundColor);
      if (c && c.a > 0) {
        layers.push(c);
        if (c.a >= 1) break;
      }
    }
    let bg = { r: 255, g: 255, b: 255, a: 1 };
    for (let i = layers.length - 1; i >= 0; i -= 1) bg = over(layers[i], bg);
    return bg;
  };
  const opacity = (el) => {
    let o = 1;
    for (let e = el; e; e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
    return o;
  };
  const paints = (e) => {
    const s = getComputedStyle(e);
    const c = parse(s.backgroundColor);
    return (c && c.a >= 0.1) || (s.backgroundImage && s.backgroundImage !== "none") || /^(IMG|SVG|svg|VIDEO|CANVAS|IFRAME)$/.test(e.tagName);
  };
  // Visible: the point hits the element (or a descendant), and no element that is not its own
  // descendant and paints something lies above it there.
  const seen_at = (el, x, y) => {
    const stack = document.elementsFromPoint(x, y);
    const at = stack.findIndex((e) => e === el || e.contains(el));
    if (at < 0) return false;
    return stack.slice(0, at).every((e) => el.contains(e) || !paints(e));
  };
  const visible_rects = (rects, el) => {
    for (const r of rects) {
      if (r.width < 1 || r.height < 1) continue;
      if (seen_at(el, r.left + r.width / 2, r.top + r.height / 2)) return true;
    }
    return false;
  };
  const disabled = (el) => Boolean(el.closest(":disabled, [aria-disabled='true'], [inert]"));
  const where = (el) => {
    const parts = [];
    for (let e = el; e && e !== document.body && parts.length < 4; e = e.parentElement) {
      const id = e.getAttribute("data-screen") ? "[data-screen=" + e.getAttribute("data-screen") + "]" : "";
      parts.unshift(e.tagName.toLowerCase() + id + (e.className && typeof e.className === "string" ? "." + e.className.trim().split(/\\s+/).slice(0, 4).join(".") : ""));
    }
    return parts.join(" > ");
  };

  const found = [];
  const judge = (el, text, fg) => {
    const s = getComputedStyle(el);
    const bg = background(el);
    if (!bg || !fg) return;
    const fgc = { ...fg, a: fg.a * opacity(el) };
    // Text faded out (a collapsed sidebar's labels) is not shown.
    if (fgc.a < 0.1) return;
    const shown = over(fgc, bg);
    const size = parseFloat(s.fontSize);
    const bold = Number(s.fontWeight) >= 700;
    const need = size >= 24 || (bold && size >= 18.66) ? large : normal;
    const r = ratio(shown, bg);
    if (r + 1e-9 < need)
      found.push({ text: text.trim().slice(0, 60), ratio: Math.round(r * 100) / 100, need, fg: hex(fgc), bg: hex(bg), where: where(el) });
  };

  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.data.trim()) continue;
    const el = n.parentElement;
    if (!el || /^(SCRIPT|STYLE|NOSCRIPT|TEMPLATE|OPTION)$/.test(el.tagName) || disabled(el)) continue;
    const s = getComputedStyle(el);
    if (s.visibility !== "visible") continue;
    range.selectNodeContents(n);
    if (!visible_rects(range.getClientRects(), el)) continue;
    judge(el, n.data, parse(s.color));
  }
  for (const el of document.querySelectorAll("input, textarea, select")) {
    if (disabled(el) || getComputedStyle(el).visibility !== "visible") continue;
    if (/^(checkbox|radio|range|hidden|file|color|button|submit)$/.test(el.type)) continue;
    if (!visible_rects(el.getClientRects(), el)) continue;
    if (el.tagName === "SELECT") {
      const option = el.selectedOptions[0];
      if (option) judge(el, option.text, parse(getComputedStyle(el).color));
    } else if (el.value) {
      judge(el, el.value, parse(getComputedStyle(el).color));
    } else if (el.placeholder) {
      judge(el, el.placeholder, parse(getComputedStyle(el, "::placeholder").color));
    }
  }
  return found;
}`;

/** The offenders of one screen as lines a person can act on. */
export function describe_offenders(screen, offenders) {
  return offenders.map((o) => `${screen}: "${o.text}" ${o.ratio}:1 < ${o.need}:1 (${o.fg} on ${o.bg}) at ${o.where}`);
}

/** Fails listing every text of the page below its contrast; `where` names the state checked. */
export async function expect_readable(page, where) {
  const found = await page.evaluate(`(${CHECK_CONTRAST})(${NORMAL_RATIO}, ${LARGE_RATIO})`);
  const lines = describe_offenders(where, found);
  assert.deepEqual(lines, [], `texts below their contrast:\n${lines.join("\n")}`);
}
