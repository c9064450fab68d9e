import { CheckCircle2, TriangleAlert, X } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useToastStore, type ToastRecord } from "../stores/toast";
import { STAYS_LIVE_ATTRIBUTE } from "./focusTrap";

export function ToastViewport() {
  const current = useToastStore((s) => s.current);
  // Keyed on the toast id: a replacing toast starts with its panel closed and its own timer.
  return current ? <Toast key={current.id} toast={current} /> : null;
}

// The message lives on one line of the title bar, right-aligned beside the window buttons, where no
// screen has a control: it never lies over a control and never makes the layout move one, whatever
// its length, the language or the window's width. A text longer than the line is cut with an
// ellipsis; the whole text opens in a panel over the page only when the user asks for it (a click
// on the message, or Enter or Space on it), since a panel that opened by itself would cover the
// controls under it. The live region always holds the whole text, so a screen reader announces it
// at once. A strip of the bar stays free between the message and the sidebar toggle, so that the
// window can still be dragged while a message is up.
// It stays above the dialogs' dimmed backdrop: a dialog's own action (exporting logs, installing an
// update) answers with a message, which must be readable and closable while the dialog is open.
function Toast({ toast }: { toast: ToastRecord }) {
  const { t } = useTranslation("common");
  const dismiss = useToastStore((s) => s.dismiss);
  const [open, setOpen] = useState(false);
  const frame = useRef<HTMLDivElement>(null);
  const panelId = useId();

  // The message goes after its duration. While the user reads its whole text it stays; closing the
  // panel gives it its full duration again.
  useEffect(() => {
    if (open) return;
    const timer = window.setTimeout(() => {
      if (useToastStore.getState().current?.id === toast.id) dismiss();
    }, toast.duration);
    return () => window.clearTimeout(timer);
  }, [open, toast, dismiss]);

  // The open panel closes on Escape and on a press anywhere outside the message and its panel.
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    const onPress = (event: PointerEvent) => {
      if (!frame.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPress, true);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPress, true);
    };
  }, [open]);

  const isError = toast.kind === "error";
  const colours = isError ? "border-red-100 bg-red-50 text-red-700" : "border-green-100 bg-green-50 text-gray-700";
  return (
    <div
      ref={frame}
      data-toast-frame
      {...{ [STAYS_LIVE_ATTRIBUTE]: "" }}
      className="fixed right-[152px] top-[2px] z-[80] w-max min-w-24 max-w-[min(640px,calc(100vw-328px))]"
    >
      <div
        role={isError ? "alert" : "status"}
        aria-live={isError ? "assertive" : "polite"}
        data-toast-kind={toast.kind}
        className={`flex h-7 w-full items-center gap-2 rounded-lg border px-4 text-sm leading-5 shadow-sm ${colours}`}
      >
        {isError ? (
          <TriangleAlert size={16} aria-hidden className="shrink-0" />
        ) : (
          <CheckCircle2 size={16} aria-hidden className="shrink-0 text-green-600" />
        )}
        <button
          type="button"
          aria-expanded={open}
          aria-controls={panelId}
          data-toast-text
          onClick={() => setOpen((value) => !value)}
          className="min-w-0 flex-1 cursor-pointer truncate rounded text-left"
        >
          {toast.message}
        </button>
        <button
          type="button"
          aria-label={t("toast.close")}
          onClick={dismiss}
          className="-mr-1 shrink-0 rounded opacity-70 hover:opacity-100"
        >
          <X size={16} aria-hidden />
        </button>
      </div>
      {/* Outside the live region, which already carries the text once. */}
      <div
        id={panelId}
        hidden={!open}
        data-toast-panel
        className={`wrap-words absolute right-0 top-full mt-1 max-h-[calc(100vh-48px)] w-max max-w-[min(460px,calc(100vw-168px))] select-text overflow-y-auto rounded-lg border px-4 py-3 text-sm leading-5 shadow-md ${colours}`}
      >
        {toast.message}
      </div>
    </div>
  );
}
