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
  // At the bottom: the toolbars and the settings' controls sit at the top and right, and a message
  // that answers a click there must not cover what was just clicked.
  const isError = current.kind === "error";
  return (
    <div
      key={current.id}
      role={isError ? "alert" : "status"}
      aria-live={isError ? "assertive" : "polite"}
      data-toast-kind={current.kind}
      className={`fixed bottom-6 left-1/2 z-[60] flex w-max max-w-[min(460px,calc(100vw-48px))] -translate-x-1/2 items-start gap-2 rounded-lg border px-4 py-3 text-sm shadow-sm ${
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
