import { CheckCircle2, TriangleAlert, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useToastStore } from "../stores/toast";
import { STAYS_LIVE_ATTRIBUTE } from "./focusTrap";

interface ToastViewportProps {
  /** The message's lower edge in the window (px), or null while none is shown; measured before paint. */
  onBottomChange?: (bottom: number | null) => void;
}

export function ToastViewport({ onBottomChange }: ToastViewportProps = {}) {
  const { t } = useTranslation("common");
  const current = useToastStore((s) => s.current);
  const dismiss = useToastStore((s) => s.dismiss);
  const box = useRef<HTMLDivElement>(null);

  // Keyed on the toast id, so a replacing toast restarts the timer.
  useEffect(() => {
    if (!current) return;
    const id = current.id;
    const timer = window.setTimeout(() => {
      if (useToastStore.getState().current?.id === id) dismiss();
    }, current.duration);
    return () => window.clearTimeout(timer);
  }, [current, dismiss]);

  // The layout makes room for the message from its size: measured after every layout change of
  // it (its text, the window's width) and before the frame is painted, so no frame shows it over
  // the content.
  useLayoutEffect(() => {
    const element = box.current;
    if (!onBottomChange) return;
    if (!element) {
      onBottomChange(null);
      return;
    }
    const measure = () => onBottomChange(Math.ceil(element.getBoundingClientRect().bottom));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    window.addEventListener("resize", measure);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [current, onBottomChange]);

  if (!current) return null;
  // In the title bar, right-aligned beside the window buttons, where no screen has a control. It
  // leaves a strip of the bar free between itself and the sidebar toggle, so that the window can
  // still be dragged while it is up. One line fits the bar; a longer text wraps, and the layout
  // then moves the screens down below it (see DesktopLayout), so it never hides a control. A
  // window too narrow for a message beside the strip shows it on a line of its own below the bar
  // and the sidebar toggle.
  // It stays above the dialogs' dimmed backdrop: a dialog's own action (exporting logs, installing
  // an update) answers with a message, which must be readable and closable while the dialog is
  // open; the dialogs move their panels below it in the same way.
  const isError = current.kind === "error";
  return (
    <div
      ref={box}
      key={current.id}
      role={isError ? "alert" : "status"}
      aria-live={isError ? "assertive" : "polite"}
      data-toast-kind={current.kind}
      {...{ [STAYS_LIVE_ATTRIBUTE]: "" }}
      className={`fixed right-[152px] top-[2px] z-[80] flex w-max max-w-[min(640px,calc(100vw-368px))] items-start gap-2 rounded-lg border px-4 py-[3px] text-sm leading-5 shadow-sm max-[647px]:left-2 max-[647px]:right-2 max-[647px]:top-[50px] max-[647px]:w-auto max-[647px]:max-w-none ${
        isError ? "border-red-100 bg-red-50 text-red-700" : "border-green-100 bg-green-50 text-gray-700"
      }`}
    >
      {isError ? (
        <TriangleAlert size={16} aria-hidden className="mt-0.5 shrink-0" />
      ) : (
        <CheckCircle2 size={16} aria-hidden className="mt-0.5 shrink-0 text-green-600" />
      )}
      <span className="wrap-words min-w-0 flex-1 select-text">{current.message}</span>
      <button
        type="button"
        aria-label={t("toast.close")}
        onClick={dismiss}
        className="-mr-1 mt-0.5 shrink-0 rounded opacity-70 hover:opacity-100"
      >
        <X size={16} aria-hidden />
      </button>
    </div>
  );
}
