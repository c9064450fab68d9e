import { CheckCircle2, TriangleAlert, X } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useToastStore } from "../stores/toast";

export function ToastViewport() {
  const { t } = useTranslation("common");
  const current = useToastStore((s) => s.current);
  const dismiss = useToastStore((s) => s.dismiss);

  // Keyed on the toast id, so a replacing toast restarts the timer.
  useEffect(() => {
    if (!current) return;
    const id = current.id;
    const timer = window.setTimeout(() => {
      if (useToastStore.getState().current?.id === id) dismiss();
    }, current.duration);
    return () => window.clearTimeout(timer);
  }, [current, dismiss]);

  if (!current) return null;
  // In the title bar, right-aligned beside the window buttons: the one strip that holds no control
  // on any screen. Lower down at the right (24 px in, 64 px down) it covered the toolbars of the
  // history list and the transcript and the settings' controls, which a message answering a click
  // there must not hide; at the bottom it covered the history pager and the transcript's last
  // lines. A line of text fills the bar down to where the screens' own toolbars begin (the
  // recording screen's at 34 px); it is wide enough that most messages take one line. It stays
  // above the dialogs' dimmed backdrop: a dialog's own action (exporting logs, installing an
  // update) answers with a message, which must be readable and closable while the dialog is open.
  const isError = current.kind === "error";
  return (
    <div
      key={current.id}
      role={isError ? "alert" : "status"}
      aria-live={isError ? "assertive" : "polite"}
      data-toast-kind={current.kind}
      className={`fixed right-[152px] top-px z-[80] flex w-max max-w-[min(640px,calc(100vw-216px))] items-start gap-2 rounded-lg border px-4 py-[5px] text-sm leading-5 shadow-sm ${
        isError ? "border-red-100 bg-red-50 text-red-700" : "border-green-100 bg-green-50 text-gray-700"
      }`}
    >
      {isError ? (
        <TriangleAlert size={16} aria-hidden className="mt-0.5 shrink-0" />
      ) : (
        <CheckCircle2 size={16} aria-hidden className="mt-0.5 shrink-0 text-green-600" />
      )}
      <span className="min-w-0 flex-1 select-text break-words">{current.message}</span>
      <button
        type="button"
        aria-label={t("toast.close")}
        onClick={dismiss}
        className="-mr-1 shrink-0 rounded opacity-70 hover:opacity-100"
      >
        <X size={16} aria-hidden />
      </button>
    </div>
  );
}
