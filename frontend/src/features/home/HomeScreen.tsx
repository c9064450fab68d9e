import { CalendarDays, Clock, FileAudio, FileVideo, Upload } from "lucide-react";
import type { KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import type { TranscribeLanguage } from "../../bridge/commands";
import { Select } from "../../components/Select";
import { current_ui_locale } from "../../i18n";
import { format_clock_duration, format_completion_time } from "./formatClock";
import { useMediaImport } from "./useMediaImport";
import { useRecentTranscriptions, type RecentEntry } from "./useRecentTranscriptions";
import { shown_language, useTranscriptionOptions } from "./useTranscriptionOptions";

function ImportCard({ disabled, submitting, onPick }: { disabled: boolean; submitting: boolean; onPick: () => void }) {
  const { t } = useTranslation("transcription");
  const onKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    if (!disabled) onPick();
  };
  return (
    <div
      role="button"
      tabIndex={0}
      aria-disabled={disabled}
      data-testid="import-card"
      onClick={() => !disabled && onPick()}
      onKeyDown={onKey}
      className={`flex flex-col items-center justify-center gap-3 rounded-2xl border-2 border-dashed border-gray-300 bg-surface px-6 py-12 text-center transition-colors focus-visible:border-primary ${
        submitting ? "cursor-wait" : disabled ? "cursor-not-allowed opacity-70" : "cursor-pointer hover:border-primary"
      }`}
    >
      <Upload size={32} className="text-blue-600" aria-hidden />
      <span className="text-base font-semibold text-gray-900">{submitting ? t("submitting") : t("dropzone")}</span>
      <span className="text-sm text-gray-500">{t("supportedBatch")}</span>
    </div>
  );
}

function RecentItem({ entry }: { entry: RecentEntry }) {
  const navigate = useNavigate();
  const Icon = entry.item.file_kind === "video" ? FileVideo : FileAudio;
  return (
    <button
      type="button"
      data-testid="recent-item"
      onClick={() => void navigate(`/history/${encodeURIComponent(entry.item.task_id)}`, { state: { from: "/" } })}
      className="flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left hover:bg-gray-100 focus-visible:bg-gray-100"
    >
      <Icon size={20} className="shrink-0 text-gray-400" aria-hidden />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm font-medium text-gray-900" title={entry.item.file_name}>
          {entry.item.file_name}
        </span>
        <span className="block truncate text-xs text-gray-500">{entry.preview}</span>
      </span>
      <span className="flex shrink-0 items-center gap-3 text-xs tabular-nums text-gray-500">
        <span className="flex items-center gap-1">
          <Clock size={12} aria-hidden />
          {format_clock_duration(entry.durationMs)}
        </span>
        <span className="flex items-center gap-1">
          <CalendarDays size={12} aria-hidden />
          {format_completion_time(entry.item.completed_at_ms, current_ui_locale())}
        </span>
      </span>
    </button>
  );
}

export default function HomeScreen() {
  const { t } = useTranslation("transcription");
  const { isSubmitting, pick } = useMediaImport();
  const { speaker, language, languageOptions, ready } = useTranscriptionOptions();
  const recent = useRecentTranscriptions();
  const locked = isSubmitting || !ready;

  return (
    <div className="h-full overflow-auto">
      <div className="mx-auto flex w-full max-w-2xl flex-col gap-6 px-6 py-10">
        <ImportCard disabled={locked} submitting={isSubmitting} onPick={() => void pick()} />
        <div className="flex gap-3">
          {languageOptions.length > 0 && (
            <Select
              label={t("selectLanguage")}
              value={shown_language(language.value, languageOptions)}
              options={languageOptions}
              disabled={locked}
              onChange={(v) => void language.update(v as TranscribeLanguage)}
            />
          )}
          <Select
            label={t("speakerDiarization")}
            value={String(speaker.value)}
            options={[
              { value: "false", label: t("speakerDiarizationOff") },
              { value: "true", label: t("speakerDiarizationOn") },
            ]}
            disabled={locked}
            onChange={(v) => void speaker.update(v === "true")}
          />
        </div>
        <section className="flex flex-col gap-2">
          <h2 className="text-sm font-semibold text-gray-700">{t("recent")}</h2>
          {recent.length === 0 ? (
            <p className="px-3 py-4 text-sm text-gray-500">{t("recentEmpty")}</p>
          ) : (
            recent.map((entry) => <RecentItem key={entry.item.task_id} entry={entry} />)
          )}
        </section>
      </div>
    </div>
  );
}
