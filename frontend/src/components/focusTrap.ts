import { useEffect, useRef, type RefObject } from "react";

const FIELDS = "input:not([disabled]), select:not([disabled]), textarea:not([disabled])";
const FOCUSABLE = `${FIELDS}, button:not([disabled]), a[href], [tabindex="0"]`;

/** Marks a layer that stays usable above any dialog (the toasts a dialog's own action raises). */
export const STAYS_LIVE_ATTRIBUTE = "data-stays-live";

/** The first field of a dialog, or else its first enabled button, takes the focus. */
export function focus_first_control(container: HTMLElement | null): void {
  const target =
    container?.querySelector<HTMLElement>(FIELDS) ?? container?.querySelector<HTMLElement>("button:not([disabled])");
  target?.focus();
}

/** The controls Tab visits inside `container`, in document order. */
export function tab_stops(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest("[inert]"));
}

interface Trap {
  layer: HTMLElement;
  panel: HTMLElement;
  /** Stacking level: the trap drawn on top holds the keyboard, whatever order they opened in. */
  level: number;
  order: number;
}

const traps: Trap[] = [];
let opened = 0;
let madeInert: HTMLElement[] = [];
let watcher: MutationObserver | null = null;

function top_trap(): Trap | null {
  return traps.reduce<Trap | null>(
    (top, trap) =>
      top === null || trap.level > top.level || (trap.level === top.level && trap.order > top.order) ? trap : top,
    null,
  );
}

/** Only the top trap's own branch of the page stays reachable; everything beside it is inert. */
function apply_inert(): void {
  for (const el of madeInert) el.removeAttribute("inert");
  madeInert = [];
  watcher?.disconnect();
  const top = top_trap();
  if (!top) return;
  watcher ??= new MutationObserver(apply_inert);
  for (let node: HTMLElement | null = top.layer; node && node !== document.body; node = node.parentElement) {
    const parent: HTMLElement | null = node.parentElement;
    if (!parent) break;
    for (const sibling of Array.from(parent.children)) {
      if (sibling === node || !(sibling instanceof HTMLElement)) continue;
      if (sibling.hasAttribute("inert") || sibling.hasAttribute(STAYS_LIVE_ATTRIBUTE)) continue;
      sibling.setAttribute("inert", "");
      madeInert.push(sibling);
    }
    // A layer mounted beside the branch later (another overlay) is made inert as it comes.
    watcher.observe(parent, { childList: true });
  }
}

function focus_into(panel: HTMLElement): void {
  focus_first_control(panel);
  if (!panel.contains(document.activeElement)) panel.focus();
}

/** The first control of the screen shown, where focus goes when what opened a dialog is gone. */
function focus_main_control(): void {
  const main = document.querySelector<HTMLElement>("main");
  const scope = main && tab_stops(main).length > 0 ? main : document.body;
  tab_stops(scope)[0]?.focus();
}

function can_take_focus(el: HTMLElement | null): el is HTMLElement {
  return (
    !!el && el !== document.body && el.isConnected && !el.closest("[inert]") && !(el as HTMLButtonElement).disabled
  );
}

export interface FocusTrapOptions {
  /** The stacking level the layer is drawn at. */
  level: number;
  /** Called on Escape; without it Escape does nothing. Read at key time, so it may change. */
  onEscape?: () => void;
}

/**
 * Holds the keyboard inside a full-window layer while it is mounted: focus moves into `panel`,
 * Tab and Shift+Tab cycle inside it, the rest of the page is inert, and on unmount focus goes back
 * to what held it before (or to the screen's first control when that is gone). `panel` must be
 * focusable itself (tabIndex -1), for a panel that has no control at a moment.
 */
export function useFocusTrap(
  layer: RefObject<HTMLElement>,
  panel: RefObject<HTMLElement>,
  { level, onEscape }: FocusTrapOptions,
): void {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  const trap = useRef<Trap | null>(null);

  useEffect(() => {
    if (!layer.current || !panel.current) return;
    const previous = document.activeElement as HTMLElement | null;
    const mine: Trap = { layer: layer.current, panel: panel.current, level, order: ++opened };
    trap.current = mine;
    traps.push(mine);
    apply_inert();
    if (top_trap() === mine) focus_into(mine.panel);

    const onKeyDown = (event: KeyboardEvent) => {
      if (top_trap() !== mine) return;
      if (event.key === "Escape") {
        if (!escape.current) return;
        event.preventDefault();
        escape.current();
        return;
      }
      if (event.key !== "Tab") return;
      const items = tab_stops(mine.panel);
      const active = document.activeElement;
      if (items.length === 0) {
        event.preventDefault();
        mine.panel.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const outside = !mine.panel.contains(active) || active === mine.panel;
      if (event.shiftKey && (active === first || outside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || outside)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      traps.splice(traps.indexOf(mine), 1);
      trap.current = null;
      apply_inert();
      const top = top_trap();
      if (top) {
        if (can_take_focus(previous) && top.panel.contains(previous)) previous.focus();
        else if (!top.panel.contains(document.activeElement)) focus_into(top.panel);
        return;
      }
      if (can_take_focus(previous)) previous.focus();
      if (document.activeElement === previous && previous !== document.body) return;
      focus_main_control();
    };
    // The layer and panel are fixed for the trap's life; its level is read once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A control that held the focus can vanish or turn disabled as the panel changes (a download
  // starts): the focus then stays in the panel instead of falling to the page.
  useEffect(() => {
    const mine = trap.current;
    if (!mine || top_trap() !== mine) return;
    const active = document.activeElement;
    const lost = !active || active === document.body || (active as HTMLButtonElement).disabled === true;
    if (lost || !mine.layer.contains(active)) focus_into(mine.panel);
  });
}
