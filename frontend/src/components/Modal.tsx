import { X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";

export interface ModalProps {
  title: ReactNode;
  titleId: string;
  closeLabel: string;
  onClose: () => void;
  children: ReactNode;
  /** While set, Escape, the close button and a press on the backdrop do not close the dialog. */
  closeBlocked?: boolean;
  /** The panel's width limit, a Tailwind class. */
  widthClass?: string;
}

const FIELDS = "input:not([disabled]), select:not([disabled]), textarea:not([disabled])";
const FOCUSABLE = `${FIELDS}, button:not([disabled]), a[href], [tabindex="0"]`;

/** The first field of a dialog, or else its first enabled button, takes the focus. */
export function focus_first_control(container: HTMLElement | null): void {
  const target =
    container?.querySelector<HTMLElement>(FIELDS) ?? container?.querySelector<HTMLElement>("button:not([disabled])");
  target?.focus();
}

// The document and every scrolling box around the dialog stand still while it is open.
function lock_scrolling(from: HTMLElement | null): () => void {
  const locked: [HTMLElement, string][] = [];
  for (let node = from?.parentElement ?? null; node; node = node.parentElement) {
    const scrolls = /(auto|scroll)/.test(getComputedStyle(node).overflowY);
    if (scrolls || node === document.body || node === document.documentElement) {
      locked.push([node, node.style.overflow]);
      node.style.overflow = "hidden";
    }
  }
  return () => {
    for (const [node, overflow] of locked.reverse()) node.style.overflow = overflow;
  };
}

export function Modal({
  title,
  titleId,
  closeLabel,
  onClose,
  children,
  closeBlocked = false,
  widthClass = "max-w-[520px]",
}: ModalProps) {
  const backdrop = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const close = () => {
    if (!closeBlocked) onClose();
  };
  const closeRef = useRef(close);
  closeRef.current = close;

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    focus_first_control(panel.current);
    const unlock = lock_scrolling(backdrop.current);

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        closeRef.current();
        return;
      }
      if (event.key !== "Tab" || !panel.current) return;
      const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      if (event.shiftKey && (active === first || !panel.current.contains(active))) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || !panel.current.contains(active))) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      unlock();
      previous?.focus?.();
    };
  }, []);

  return (
    <div
      ref={backdrop}
      className="clear-of-title-bar fixed inset-0 z-[70] flex items-center justify-center bg-black/25"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className={`flex max-h-full w-full ${widthClass} flex-col overflow-y-auto overscroll-contain rounded-xl border border-gray-200 bg-overlay shadow-lg`}
      >
        <div className="flex items-center justify-between border-b border-gray-100 pl-5 pr-1">
          <h2 id={titleId} className="text-lg font-semibold text-gray-900">
            {title}
          </h2>
          <button
            type="button"
            aria-label={closeLabel}
            disabled={closeBlocked}
            onClick={close}
            className="flex h-11 w-11 items-center justify-center rounded-lg text-gray-500 hover:bg-gray-100 hover:text-gray-900 disabled:cursor-not-allowed disabled:opacity-60"
          >
            <X size={18} aria-hidden />
          </button>
        </div>
        <div className="p-5">{children}</div>
      </div>
    </div>
  );
}
