import type { ReactNode } from "react";
import { NavLink, useLocation } from "react-router";

export interface SidebarItemProps {
  to: string;
  icon: ReactNode;
  label: string;
  expanded: boolean;
  badge?: number;
  /** A small mark beside the entry, such as the recording's state. */
  indicator?: ReactNode;
}

/** Active on its own path and below it; "/" only on "/" itself. */
export function is_nav_active(path: string, current: string): boolean {
  if (path === "/") return current === "/";
  return current === path || current.startsWith(`${path}/`);
}

export function SidebarItem({ to, icon, label, expanded, badge, indicator }: SidebarItemProps) {
  const { pathname } = useLocation();
  const active = is_nav_active(to, pathname);
  const counted = badge !== undefined && badge > 0;
  const tone = active
    ? expanded
      ? "bg-surface/75 shadow-[0_0_0_0.5px_rgb(0_0_0/0.08)] text-blue-600 font-medium"
      : "bg-blue-100 text-blue-600"
    : "text-gray-600 hover:bg-gray-200/50";
  return (
    <NavLink
      to={to}
      end={to === "/"}
      title={expanded ? undefined : label}
      // The count is part of the name, as it is part of what the entry shows, and is told also while
      // the badge is folded away with the sidebar.
      aria-label={counted ? `${label} ${badge}` : label}
      aria-current={active ? "page" : undefined}
      className={`relative flex h-10 items-center rounded-md px-3 text-sm transition-colors ${tone}`}
    >
      {active && expanded && (
        <span aria-hidden className="absolute left-0 top-1/2 h-4 w-1 -translate-y-1/2 rounded-r bg-blue-600" />
      )}
      <span className="flex h-5 shrink-0 items-center">{icon}</span>
      {/* A fixed line box: under WebKitGTK the CJK fonts' tall metrics would otherwise lift the label. */}
      <span
        className={`block h-5 overflow-hidden whitespace-nowrap leading-5 transition-all duration-200 ${expanded ? "ml-3 max-w-[140px] opacity-100" : "ml-0 max-w-0 opacity-0"}`}
      >
        {label}
      </span>
      {indicator && (
        <span data-indicator className="absolute right-2 top-1/2 flex -translate-y-1/2 items-center">
          {indicator}
        </span>
      )}
      {expanded && counted && (
        <>
          {/* Not drawn between flex items; it keeps the label and the count two words in the text. */}{" "}
          <span className="ml-auto rounded-full bg-blue-100 px-1.5 text-[10px] font-bold leading-4 text-blue-700">
            {badge}
          </span>
        </>
      )}
    </NavLink>
  );
}
