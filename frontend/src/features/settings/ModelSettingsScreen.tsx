import { AlertTriangle, Loader2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { SubpageHeader } from "../../components/SubpageHeader";
import { current_ui_locale } from "../../i18n";
import { format_percent } from "../../lib/format";
import { ModelCard } from "./ModelCard";
import { is_running } from "./modelTypes";
import type { SettingsModelState } from "./useSettingsModelState";

export function ModelSettingsScreen({ state }: { state: SettingsModelState }) {
  const { t } = useTranslation("settings");
  const navigate = useNavigate();
  const { modelState, activeDownload, downloadRunning } = state;
  const failedModel =
    activeDownload?.phase === "failed" ? modelState?.models.find((m) => m.id === activeDownload.model_id) : undefined;
  return (
    <div className="mx-auto w-full max-w-[896px] space-y-4" data-screen="settings-models">
      <SubpageHeader title={t("models.title")} onBack={() => navigate("/settings")} />
      <p className="text-sm text-gray-600">{t("models.selectionHint")}</p>
      {modelState && !modelState.default_model_ready && (
        <p className="flex items-center gap-2 rounded-lg bg-amber-50 px-3 py-2 text-sm text-amber-800">
          <AlertTriangle size={16} aria-hidden />
          {t("models.defaultIssue")}
        </p>
      )}
      {failedModel && !failedModel.ready && (
        <p className="rounded-lg bg-amber-50 px-3 py-2 text-sm text-amber-800">{t("models.downloadFailed")}</p>
      )}
      {downloadRunning && !modelState && activeDownload && (
        <p className="text-sm text-gray-600">
          {t(`models.startup.phase.${activeDownload.phase}`)} ·{" "}
          {format_percent(activeDownload.progress, current_ui_locale())}
        </p>
      )}
      <div className="grid grid-cols-1 gap-4 min-[920px]:grid-cols-2">
        {modelState ? (
          modelState.models.map((model) => (
            <ModelCard
              key={model.id}
              model={model}
              download={activeDownload && activeDownload.model_id === model.id ? activeDownload : null}
              anyDownloadRunning={downloadRunning || (is_running(activeDownload) ?? false)}
              onSelect={() => void state.select(model)}
              onDownload={() => void state.download(model)}
              onDelete={() => void state.remove(model)}
            />
          ))
        ) : (
          <div className="col-span-full flex h-24 items-center justify-center">
            <Loader2 size={20} className="animate-spin text-gray-400" aria-label={t("models.loading")} />
          </div>
        )}
      </div>
      {modelState && <p className="text-xs text-gray-500">{t("models.ratingNote")}</p>}
    </div>
  );
}
