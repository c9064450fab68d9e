import { Check, Download, Loader2, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { current_ui_locale } from "../../i18n";
import { format_percent } from "../../lib/format";
import {
  is_running,
  MODEL_LANGUAGES,
  MODEL_RATINGS,
  MODEL_REQUIREMENTS,
  type ModelDownloadProgress,
  type ModelStatus,
} from "./modelTypes";

export function RatingBar({ label, value }: { label: string; value?: number }) {
  const { t } = useTranslation("settings");
  const rated = value !== undefined;
  return (
    <div className="flex items-center gap-2">
      <span className="w-16 text-right text-xs text-gray-500">{label}</span>
      <div
        role={rated ? "meter" : "img"}
        aria-label={label}
        aria-valuemin={rated ? 0 : undefined}
        aria-valuemax={rated ? 5 : undefined}
        aria-valuenow={rated ? value : undefined}
        aria-valuetext={rated ? t("models.ratingValue", { value }) : t("models.unrated")}
        className="h-1.5 w-24 overflow-hidden rounded-full bg-gray-100"
      >
        {rated && <div className="h-full bg-primary" style={{ width: `${value * 20}%` }} />}
      </div>
    </div>
  );
}

export function display_name(
  t: (key: string, options?: Record<string, unknown>) => string,
  model: ModelStatus,
): string {
  const key = `models.nameById.${model.id}`;
  const name = t(key);
  return name === key ? model.name : name;
}

export interface ModelCardProps {
  model: ModelStatus;
  download: ModelDownloadProgress | null;
  anyDownloadRunning: boolean;
  onSelect: () => void;
  onDownload: () => void;
  onDelete: () => void;
}

export function ModelCard({ model, download, anyDownloadRunning, onSelect, onDownload, onDelete }: ModelCardProps) {
  const { t } = useTranslation("settings");
  const locale = current_ui_locale();
  const downloading = is_running(download);
  const selectable = model.ready && !anyDownloadRunning;
  const name = display_name(t, model);
  const rating = MODEL_RATINGS[model.id];
  const requirement = MODEL_REQUIREMENTS[model.id];
  const problem =
    !model.ready && (!model.download_available || model.check_failed || model.files_ready)
      ? !model.download_available
        ? t("models.platformUnsupported")
        : model.check_failed
          ? t("models.checkFailed")
          : t("models.corruptedIssue")
      : null;
  return (
    <div
      data-testid={`model-card-${model.id}`}
      className={`relative overflow-hidden rounded-xl border p-4 ${
        model.is_default ? "border-primary bg-primary/5" : "border-gray-200"
      } ${selectable && !model.is_default ? "hover:bg-gray-50" : ""}`}
    >
      {model.ready && (
        <button
          type="button"
          aria-label={t("models.selectModel", { name })}
          aria-pressed={model.is_default}
          disabled={!selectable}
          onClick={onSelect}
          className={`absolute inset-0 ${selectable && !model.is_default ? "cursor-pointer" : "cursor-default"}`}
        />
      )}
      <div className="pointer-events-none relative">
        <div className="flex items-center gap-2">
          <p className="font-semibold text-gray-900">{name}</p>
          {model.is_default && (
            <span className="inline-flex items-center gap-1 rounded-full bg-primary/10 px-2 py-0.5 text-xs text-blue-700">
              <Check size={12} aria-hidden />
              {t("models.active")}
            </span>
          )}
        </div>
        <div className="mt-2 flex flex-wrap gap-1">
          {(MODEL_LANGUAGES[model.id] ?? []).map((code) => (
            <span key={code} className="rounded bg-gray-100 px-1.5 py-0.5 text-xs text-gray-600">
              {t(`models.languages.${code}`)}
            </span>
          ))}
        </div>
        <div className="mt-3 flex items-end justify-between gap-3">
          <div className="space-y-1">
            <RatingBar label={t("models.accuracy")} value={rating?.accuracy} />
            <RatingBar label={t("models.speed")} value={rating?.speed} />
          </div>
          <div className="pointer-events-auto">
            {downloading || !model.ready ? (
              <button
                type="button"
                disabled={downloading || anyDownloadRunning || !model.download_available}
                onClick={onDownload}
                className="inline-flex items-center gap-1.5 rounded-lg bg-primary/10 px-3 py-1.5 text-sm text-blue-700 disabled:opacity-60"
              >
                {downloading ? (
                  <Loader2 size={14} className="animate-spin" aria-hidden />
                ) : (
                  <Download size={14} aria-hidden />
                )}
                {downloading
                  ? format_percent(download.progress, locale)
                  : model.download_available
                    ? t("models.download")
                    : t("models.downloadUnavailable")}
              </button>
            ) : !model.is_default ? (
              <button
                type="button"
                aria-label={t("models.deleteModel", { name })}
                disabled={anyDownloadRunning}
                onClick={onDelete}
                className="inline-flex items-center gap-1.5 px-2 py-1.5 text-sm text-red-600 disabled:opacity-60"
              >
                <Trash2 size={14} aria-hidden />
                {t("models.delete")}
              </button>
            ) : null}
          </div>
        </div>
        {requirement && <p className="mt-2 text-xs text-gray-500">{t(`models.requirement.${requirement}`)}</p>}
        {problem && <p className="mt-2 text-xs text-amber-700">{problem}</p>}
      </div>
      {downloading && (
        <div
          role="progressbar"
          aria-label={t("models.download")}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={download.progress}
          className="absolute inset-x-0 bottom-0 h-1 bg-primary/10"
        >
          <div className="h-full bg-primary" style={{ width: `${download.progress}%` }} />
        </div>
      )}
    </div>
  );
}
