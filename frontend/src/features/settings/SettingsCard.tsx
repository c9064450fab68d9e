import { useEffect, useRef, type ReactNode } from "react";
import { focus_if_lost } from "../../lib/focus";

/** A bordered card of rows separated by inset dividers. */
export function SettingsCard({ children }: { children: ReactNode }) {
  return (
    <section className="divide-y divide-gray-100 rounded-xl border border-gray-200 [&>*]:mx-5 [&>*]:px-0">
      {children}
    </section>
  );
}

export interface SettingsRowProps {
  title: string;
  description?: string;
  children?: ReactNode;
}

export function SettingsRow({ title, description, children }: SettingsRowProps) {
  return (
    <div className="flex min-h-16 items-center justify-between gap-6 py-3">
      <div className="min-w-0">
        <p className="text-sm font-medium text-gray-900">{title}</p>
        {description && <p className="mt-0.5 text-xs text-gray-500">{description}</p>}
      </div>
      <div className="flex shrink-0 items-center">{children}</div>
    </div>
  );
}

/**
 * A whole row that navigates or opens something, with a chevron. The button sits in a plain block:
 * the card's inset margins apply to that block, and a full-width button carrying them itself would
 * reach past the card's right border, chevron and divider included.
 */
// The row whose page was opened last: coming back from that page (its Back button is gone then),
// the row takes the focus again.
let openedLink: string | null = null;

export function SettingsLinkRow({
  title,
  onClick,
  link,
  children,
}: {
  title: string;
  onClick: () => void;
  /** Names the row whatever the language (data-settings-link), for the end-to-end tour. */
  link?: string;
  children?: ReactNode;
}) {
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (link === undefined || openedLink !== link) return;
    openedLink = null;
    focus_if_lost(button.current);
  }, [link]);
  return (
    <div>
      <button
        ref={button}
        type="button"
        data-settings-link={link}
        onClick={() => {
          openedLink = link ?? null;
          onClick();
        }}
        className="flex min-h-16 w-full items-center justify-between gap-6 py-3 text-left"
      >
        <span className="text-sm font-medium text-gray-900">{title}</span>
        <span className="flex items-center gap-2 text-gray-400" data-chevron>
          {children}
          <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden>
            <path d="m9 18 6-6-6-6" />
          </svg>
        </span>
      </button>
    </div>
  );
}
