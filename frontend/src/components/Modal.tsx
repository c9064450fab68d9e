import { X } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { useFocusTrap } from "./focusTrap";

/** The stacking level of dialogs (z-[70]); the one drawn highest holds the keyboard. */
export const MODAL_LEVEL = 70;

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

export { focus_first_control } from "./focusTrap";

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

  // Declared first, so that on close the page scrolls again before the focus goes back.
  useEffect(() => lock_scrolling(backdrop.current), []);
  useFocusTrap(backdrop, panel, { level: MODAL_LEVEL, onEscape: () => closeRef.current() });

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
        tabIndex={-1}
        className={`flex max-h-full w-full ${widthClass} flex-col overflow-y-auto overscroll-contain rounded-xl border border-gray-200 bg-overlay shadow-lg outline-none`}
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
