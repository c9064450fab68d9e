import { useLayoutEffect, useRef, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";

const ITEMS = '[role="menuitem"], [role="menuitemradio"], [role="menuitemcheckbox"]';

function menu_items(menu: HTMLElement | null): HTMLElement[] {
  return menu ? [...menu.querySelectorAll<HTMLElement>(ITEMS)].filter((el) => !(el as HTMLButtonElement).disabled) : [];
}

/**
 * The keyboard of a menu button and its menu: Enter, Space or Down on the button open the menu
 * with the first item focused (Up: the last); in the menu Down and Up move and wrap, Home and End
 * go to the ends, Escape closes it and gives the focus back to the button, Tab closes it and
 * moves on from the button. The items take tabIndex -1: the menu is walked by arrows, not by Tab.
 */
export function useMenuKeys(open: boolean, setOpen: (open: boolean) => void) {
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const pending = useRef<"first" | "last" | null>(null);

  useLayoutEffect(() => {
    if (!open || pending.current === null) return;
    const items = menu_items(menu.current);
    (pending.current === "first" ? items[0] : items[items.length - 1])?.focus();
    pending.current = null;
  }, [open]);

  const openAt = (where: "first" | "last") => {
    if (open) {
      const items = menu_items(menu.current);
      (where === "first" ? items[0] : items[items.length - 1])?.focus();
      return;
    }
    pending.current = where;
    setOpen(true);
  };

  const close = () => {
    flushSync(() => setOpen(false));
    button.current?.focus();
  };

  const onButtonKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (event.key === "Enter" || event.key === " " || event.key === "ArrowDown" || event.key === "ArrowUp") {
      // Handled here, so the button's own click (which toggles for the mouse) does not follow.
      event.preventDefault();
      openAt(event.key === "ArrowUp" ? "last" : "first");
    } else if (event.key === "Escape" && open) {
      event.preventDefault();
      event.stopPropagation();
      setOpen(false);
    }
  };

  const onMenuKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const items = menu_items(menu.current);
    const at = items.indexOf(document.activeElement as HTMLElement);
    const move = (index: number) => {
      event.preventDefault();
      items[(index + items.length) % items.length]?.focus();
    };
    switch (event.key) {
      case "ArrowDown":
        return move(at + 1);
      case "ArrowUp":
        return move(at < 0 ? -1 : at - 1);
      case "Home":
        return move(0);
      case "End":
        return move(-1);
      case "Escape":
        event.preventDefault();
        event.stopPropagation();
        return close();
      case "Tab":
        // The menu goes first, so the Tab itself moves on from the button, past where the menu was.
        return close();
    }
  };

  return { button, menu, onButtonKeyDown, onMenuKeyDown };
}
