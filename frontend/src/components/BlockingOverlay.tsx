import { useRef, type ReactNode } from "react";
import { useFocusTrap } from "./focusTrap";

// Drawn above the title bar (z-50) and below the dialogs.
const OVERLAY_LEVEL = 55;

export interface BlockingOverlayProps {
  testId: string;
  /** The id of the element that names the overlay. */
  labelledBy: string;
  /** The backdrop's shade, a Tailwind class. */
  shade: string;
  /** The panel's classes. */
  panelClass: string;
  panelRole?: string;
  children: ReactNode;
  /** Drawn on the layer beside the panel: a dialog the panel opens. */
  beside?: ReactNode;
}

/**
 * A full-window layer that has no close, for work the window waits on: the keyboard stays in its
 * panel, nothing beneath is reachable, and Escape does nothing.
 */
export function BlockingOverlay({
  testId,
  labelledBy,
  shade,
  panelClass,
  panelRole,
  children,
  beside,
}: BlockingOverlayProps) {
  const layer = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(layer, panel, { level: OVERLAY_LEVEL });
  return (
    <div
      ref={layer}
      className={`clear-of-title-bar fixed inset-0 z-[55] flex items-center justify-center ${shade}`}
      data-testid={testId}
      role="dialog"
      aria-modal="true"
      aria-labelledby={labelledBy}
    >
      <div ref={panel} tabIndex={-1} role={panelRole} className={`${panelClass} outline-none`}>
        {children}
      </div>
      {beside}
    </div>
  );
}
