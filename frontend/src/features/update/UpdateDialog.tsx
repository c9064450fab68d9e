import { CheckCircle2, Download, Loader2, X } from "lucide-react";
import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { useFocusTrap } from "../../components/focusTrap";
import { MODAL_LEVEL } from "../../components/Modal";
import { current_ui_locale } from "../../i18n";
import { format_bytes, format_percent } from "../../lib/format";
import { useUpdateBlockers } from "./blockers";
import { NOT_INSTALLED_RELEASE, useUpdateStore } from "./updateStore";

/** The release notes: the first line bold, the others as a list; blank lines dropped. */
export function ReleaseNotes({ body }: { body: string }) {
  const lines = body
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
  if (lines.length === 0) return null;
  const [lead, ...items] = lines;
  return (
    <div className="max-h-52 overflow-y-auto text-sm text-gray-700" data-testid="release-notes">
      <p className="font-semibold">{lead}</p>
      {items.length > 0 && (
        <ul className="mt-1 list-disc pl-5">
          {items.map((item, i) => (
            <li key={i}>{item}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

function local_date(text: string, locale: string): string {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleDateString(locale);
}

export function UpdateDialog() {
  const open = useUpdateStore((s) => s.isDialogOpen && s.update !== null);
  return open ? <OpenUpdateDialog /> : null;
}

/** The dialog while it is up: it holds the keyboard as every dialog does. */
function OpenUpdateDialog() {
  const { t } = useTranslation("update");
  const {
    update,
    phase,
    isDialogOpen,
    progress,
    error,
    cannotSelfUpdate,
    dismissDialog,
    downloadAndInstall,
    relaunch,
  } = useUpdateStore();
  const taskCount = useUpdateBlockers((s) => s.activeTaskCount);
  const layer = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const downloading = phase === "downloading";
  // A running download keeps the dialog up: its close and Later are gone or disabled too.
  useFocusTrap(layer, panel, { level: MODAL_LEVEL, onEscape: downloading ? undefined : dismissDialog });
  if (!isDialogOpen || !update) return null;
  const locale = current_ui_locale();
  const ready = phase === "ready";
  const amount =
    progress === null
      ? format_percent(0, locale)
      : progress.percent !== null
        ? format_percent(progress.percent, locale)
        : format_bytes(progress.downloadedBytes, locale);
  const hasNotes = (update.body ?? "").trim() !== "";
  // This copy cannot install updates: the reason stays, and closing is all there is to do here.
  const notice = cannotSelfUpdate ? (error ?? t(NOT_INSTALLED_RELEASE, { ns: "errors" })) : error;
  return (
    <div
      ref={layer}
      className="clear-of-title-bar fixed inset-0 z-[70] flex items-center justify-center bg-black/25"
      data-testid="update-dialog"
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby="update-dialog-title"
        tabIndex={-1}
        className="max-h-full w-full max-w-[520px] overflow-y-auto rounded-xl bg-surface p-6 shadow-xl outline-none"
      >
        <div className="flex items-start justify-between gap-4">
          <div>
            <p className="flex items-center gap-1.5 text-xs font-medium text-blue-600">
              {ready ? <CheckCircle2 size={14} aria-hidden /> : <Download size={14} aria-hidden />}
              {t("title")}
            </p>
            <h2 id="update-dialog-title" className="mt-1 text-lg font-semibold text-gray-900">
              {t("newVersion", { version: update.version })}
            </h2>
            <p className="mt-0.5 text-sm text-gray-500">
              {t("currentVersion", { version: update.currentVersion })}
              {update.date ? ` · ${local_date(update.date, locale)}` : ""}
            </p>
          </div>
          {!downloading && (
            <button
              type="button"
              title={t("close")}
              aria-label={t("close")}
              onClick={dismissDialog}
              className="text-gray-400 hover:text-gray-700"
            >
              <X size={18} aria-hidden />
            </button>
          )}
        </div>
        <div className="mt-4 space-y-3">
          {hasNotes ? (
            <ReleaseNotes body={update.body ?? ""} />
          ) : (
            !downloading &&
            !ready &&
            !cannotSelfUpdate && <p className="text-sm text-gray-700">{t("readyToInstall")}</p>
          )}
          {taskCount > 0 && !ready && !cannotSelfUpdate && (
            <p className="rounded-lg bg-amber-50 px-3 py-2 text-sm text-amber-800">
              {t("activeTasks", { count: taskCount })}
            </p>
          )}
          {downloading && (
            <div>
              <div className="flex justify-between text-sm text-gray-700">
                <span>{t("downloading")}</span>
                <span data-testid="update-amount">{amount}</span>
              </div>
              <div className="mt-1 h-2 overflow-hidden rounded-full bg-gray-100">
                <div className="h-full bg-primary" style={{ width: `${progress?.percent ?? 10}%` }} />
              </div>
            </div>
          )}
          {ready && <p className="rounded-lg bg-green-50 px-3 py-2 text-sm text-green-800">{t("installed")}</p>}
          {notice && (
            <p
              role="alert"
              className="wrap-words rounded-lg bg-red-50 px-3 py-2 text-sm text-red-700"
              data-testid="update-error"
            >
              {notice}
            </p>
          )}
        </div>
        <div className="mt-6 flex justify-end gap-2">
          {cannotSelfUpdate ? (
            <Button variant="secondary" onClick={dismissDialog}>
              {t("close")}
            </Button>
          ) : ready ? (
            <Button onClick={() => void relaunch()}>{t("restart")}</Button>
          ) : (
            <>
              <Button variant="secondary" onClick={dismissDialog} disabled={downloading}>
                {t("later")}
              </Button>
              <Button onClick={() => void downloadAndInstall()} disabled={downloading}>
                {downloading && <Loader2 size={16} className="mr-1.5 animate-spin" aria-hidden />}
                {downloading ? t("updating") : t("installNow")}
              </Button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
