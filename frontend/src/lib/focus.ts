/**
 * True when no control holds the keyboard focus: the element that had it went away or was
 * disabled, and the browser fell back to the page body. A screen reader then says nothing and the
 * next Tab starts from the top of the page.
 */
export function focus_lost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

/**
 * Puts the focus on `element` when it was lost, and leaves it where the user put it otherwise (a
 * click or a Tab elsewhere). Answers whether it moved the focus.
 */
export function focus_if_lost(element: HTMLElement | null | undefined): boolean {
  if (!element || !focus_lost()) return false;
  element.focus({ preventScroll: true });
  return document.activeElement === element;
}
