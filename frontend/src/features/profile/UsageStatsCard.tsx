import { ChartColumn } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call_command, type UsageStats } from "../../bridge/commands";
import { current_ui_locale } from "../../i18n";
import { current_host } from "../../platform/host";
import { format_usage_duration } from "./format";

/** The local running totals; hidden until they are read (and when they cannot be). */
export default function UsageStatsCard() {
  const { t } = useTranslation("account");
  const [stats, setStats] = useState<UsageStats | null>(null);

  useEffect(() => {
    if (!current_host().hasBackend) return;
    let gone = false;
    call_command("get_usage_stats")
      .then((answer) => {
        if (!gone) setStats(answer);
      })
      .catch(() => undefined);
    return () => {
      gone = true;
    };
  }, []);

  if (!stats) return null;
  const count = new Intl.NumberFormat(current_ui_locale());
  const entries = [
    {
      label: t("usage.files"),
      value: `${t("usage.fileCount", { count: count.format(stats.file_count) })} · ${format_usage_duration(stats.file_duration_ms, t)}`,
    },
    {
      label: t("usage.recordings"),
      value: `${t("usage.recordingCount", { count: count.format(stats.recording_count) })} · ${format_usage_duration(stats.recording_duration_ms, t)}`,
    },
  ];
  return (
    <section className="rounded-xl border border-gray-200 bg-surface p-6" aria-label={t("usage.title")}>
      <div className="flex items-start gap-4">
        <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-lg bg-blue-50 text-primary">
          <ChartColumn size={22} aria-hidden />
        </div>
        <div className="min-w-0">
          <h2 className="text-base font-semibold text-gray-900">{t("usage.title")}</h2>
          <dl className="mt-2 flex flex-wrap gap-x-8 gap-y-2 text-sm">
            {entries.map((entry) => (
              <div key={entry.label} className="flex gap-2">
                <dt className="text-gray-500">{entry.label}</dt>
                <dd className="font-semibold text-gray-900">{entry.value}</dd>
              </div>
            ))}
          </dl>
        </div>
      </div>
    </section>
  );
}
