import { AlertCircle, CheckCircle2, Download, Loader2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { command_error_text } from "../../bridge/errors";
import { Button } from "../../components/Button";
import { ContactDialog } from "../../components/ContactDialog";
import { BlockingOverlay } from "../../components/BlockingOverlay";
import { current_ui_locale } from "../../i18n";
import { format_bytes, format_percent } from "../../lib/format";
import { useDefaultModelReadiness } from "./useDefaultModelReadiness";

/** Covers the window while the default speech model is being fetched or could not be fetched. */
export function ModelSetupOverlay() {
  const readiness = useDefaultModelReadiness();
  return readiness.visible ? <SetupLayer {...readiness} /> : null;
}

/** The overlay while it is up: the keyboard stays in its panel, nothing beneath is reachable. */
function SetupLayer({ check, downloadEvent, error, retryDownload }: ReturnType<typeof useDefaultModelReadiness>) {
  const { t } = useTranslation("settings");
  const [contactOpen, setContactOpen] = useState(false);

  const locale = current_ui_locale();
  const failed = error !== null;
  const ready = check?.ready === true;
  const title = ready ? t("models.startup.ready") : failed ? t("models.startup.failed") : t("models.startup.preparing");
  const Icon = ready ? CheckCircle2 : failed ? AlertCircle : Download;
  const modelId = check?.default_asr_model_id ?? "";
  const modelName = t(`models.nameById.${modelId}`, { defaultValue: modelId });
  const description = failed
    ? command_error_text(error)
    : downloadEvent
      ? t(`models.startup.phase.${downloadEvent.phase}`)
      : t("models.startup.required");
  const progress = downloadEvent?.progress ?? 0;

  return (
    <BlockingOverlay
      testId="model-setup-overlay"
      labelledBy="model-setup-title"
      shade="bg-black/40"
      panelClass="flex max-h-full w-[420px] max-w-full flex-col overflow-y-auto gap-4 rounded-2xl bg-surface p-6 text-gray-900 shadow-xl"
      beside={contactOpen && <ContactDialog onClose={() => setContactOpen(false)} />}
    >
      <div className="flex items-center gap-3">
        <Icon size={24} className={failed ? "text-red-600" : "text-blue-600"} aria-hidden />
        <h2 id="model-setup-title" className="text-base font-semibold">
          {title}
        </h2>
      </div>
      {check && <p className="text-sm text-gray-700">{t("models.startup.selectedModel", { name: modelName })}</p>}
      <p className={`text-sm ${failed ? "text-red-600" : "text-gray-600"}`} data-testid="model-setup-description">
        {description}
      </p>
      {check && (
        <p className="truncate text-xs text-gray-500" title={check.model_root}>
          {check.model_root}
        </p>
      )}
      {!failed && !ready && (
        <div className="flex flex-col gap-2">
          <div className="flex justify-between gap-3 text-xs text-gray-600">
            <span className="min-w-0 truncate">{downloadEvent?.file_path ?? t("models.startup.readyToDownload")}</span>
            <span>{format_percent(progress, locale)}</span>
          </div>
          <div
            className="h-2 overflow-hidden rounded-full bg-gray-200"
            role="progressbar"
            aria-label={t("models.download")}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={progress}
          >
            <div className="h-full bg-primary transition-[width]" style={{ width: `${progress}%` }} />
          </div>
          <div className="flex items-center justify-between gap-3 text-xs text-gray-500">
            <span className="flex items-center gap-1.5">
              <Loader2 size={12} className="animate-spin" aria-hidden />
              {downloadEvent
                ? t("models.startup.files", {
                    count: downloadEvent.total_files,
                    completed: downloadEvent.completed_files,
                    total: downloadEvent.total_files,
                  })
                : t("models.startup.connecting")}
            </span>
            {downloadEvent && downloadEvent.total_bytes !== 0 && (
              <span>
                {format_bytes(downloadEvent.downloaded_bytes, locale)} /{" "}
                {format_bytes(downloadEvent.total_bytes, locale)}
              </span>
            )}
          </div>
        </div>
      )}
      {failed && (
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={() => setContactOpen(true)}>
            {t("about.contact")}
          </Button>
          <Button onClick={retryDownload}>{t("models.startup.retry")}</Button>
        </div>
      )}
    </BlockingOverlay>
  );
}
