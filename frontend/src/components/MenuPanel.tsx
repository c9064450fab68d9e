import type { HTMLAttributes } from "react";

export interface MenuPanelProps extends HTMLAttributes<HTMLDivElement> {
  padding?: "menu" | "form";
}

export function MenuPanel({ padding = "menu", className = "", ...rest }: MenuPanelProps) {
  return (
    <div
      className={`rounded-lg border border-gray-200 bg-overlay shadow-md ${padding === "form" ? "p-2" : "p-1"} ${className}`}
      {...rest}
    />
  );
}
