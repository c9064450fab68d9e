import { LoaderCircle, RefreshCw, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call_command } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { current_ui_locale } from "../../i18n";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { format_credit_date, format_credits } from "./format";

/** The official AI service's credit balance, as "get_ai_credits" answers it. */
export interface CreditSummary {
  officialAiAvailable: boolean;
  period: { startsAt: string; endsAt: string; validUntil: string } | null;
  cycleDays: number;
  grantedCredits: string | null;
  availableCredits: string | null;
}

export default function CreditsSummary({ loggedIn }: { loggedIn: boolean }) {
  const { t } = useTranslation("account");
  const inShell = current_host().hasBackend;
  const [data, setData] = useState<CreditSummary | null>(null);
  const [loading, setLoading] = useState(false);
  const [failed, setFailed] = useState(false);
  const [reloads, setReloads] = useState(0);

  useEffect(() => {
    setFailed(false);
    if (!loggedIn || !inShell) {
      setData(null);
      setLoading(false);
      return;
    }
    let superseded = false;
    setLoading(true);
    call_command("get_ai_credits")
      .then((answer) => {
        if (!superseded) setData(answer as CreditSummary);
      })
      .catch((failure: unknown) => {
        if (superseded) return;
        setFailed(true);
        toast.error(command_error_text(failure));
      })
      .finally(() => {
        if (!superseded) setLoading(false);
      });
    return () => {
      superseded = true;
    };
  }, [loggedIn, inShell, reloads]);

  if (!loggedIn) return null;
  const locale = current_ui_locale();
  const period = data?.period ?? null;
  let status: string | null = null;
  if (data && !data.officialAiAvailable) status = t("credits.unavailable");
  else if (data && !period) status = t("credits.noPeriod");
  else if (!data && failed) status = t("credits.notLoaded");
  const expiresFirst = period !== null && new Date(period.validUntil).getTime() < new Date(period.endsAt).getTime();

  return (
    <section
      aria-label={t("credits.title")}
      aria-busy={loading}
      className="rounded-xl border border-gray-200 bg-surface p-6"
    >
      <div className="flex items-start gap-4">
        <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-lg bg-blue-50 text-primary">
          <Sparkles size={22} aria-hidden />
        </div>
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-baseline gap-x-3">
            <h2 className="text-base font-semibold text-gray-900">{t("credits.title")}</h2>
            <span title={t("credits.balance")} className="text-sm text-gray-900">
              <span className="mr-1 text-xs text-gray-500">{t("credits.remaining")}</span>
              <span className="font-semibold">{format_credits(data?.availableCredits, locale)}</span>
              <span className="text-xs text-gray-500">{` / ${format_credits(data?.grantedCredits, locale)}`}</span>
            </span>
          </div>
          {period && (
            <p className="mt-1 text-sm text-gray-500">
              {t("credits.cycleDays", { days: data?.cycleDays })}
              {" · "}
              {expiresFirst
                ? `${t("credits.expiresAt")} ${format_credit_date(period.validUntil, locale)}`
                : `${t("credits.nextReset")} ${format_credit_date(period.endsAt, locale)}`}
            </p>
          )}
          {status && <p className="mt-1 text-sm text-gray-500">{status}</p>}
        </div>
        <button
          type="button"
          aria-label={t("credits.refresh")}
          title={t("credits.refresh")}
          disabled={loading || !inShell}
          onClick={() => setReloads((n) => n + 1)}
          className="flex h-9 w-9 items-center justify-center rounded-lg text-gray-500 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-60"
        >
          {loading ? (
            <LoaderCircle size={16} className="animate-spin" aria-hidden />
          ) : (
            <RefreshCw size={16} aria-hidden />
          )}
        </button>
      </div>
    </section>
  );
}
