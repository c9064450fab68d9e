import { forwardRef, type HTMLAttributes } from "react";

export interface MenuPanelProps extends HTMLAttributes<HTMLDivElement> {
  padding?: "menu" | "form";
}

export const MenuPanel = forwardRef<HTMLDivElement, MenuPanelProps>(function MenuPanel(
  { padding = "menu", className = "", ...rest },
  ref,
) {
  return (
    <div
      ref={ref}
      className={`rounded-lg border border-gray-200 bg-overlay shadow-md ${padding === "form" ? "p-2" : "p-1"} ${className}`}
      {...rest}
    />
  );
});

/** A menu item's look; the focus ring is drawn inside it, clear of its neighbours. */
export const MENU_ITEM_FOCUS = "focus:bg-gray-100 focus-visible:-outline-offset-2";
