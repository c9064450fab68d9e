import { ChevronLeft, ChevronRight } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";

export interface HistoryPagerProps {
  page: number;
  pageCount: number;
  disabled: boolean;
  onChange: (page: number) => void;
}

/** The page number typed into the field, or null when it is not a whole number above 0. */
export function parse_page(typed: string): number | null {
  if (!/^\d+$/.test(typed)) return null;
  const n = Number(typed);
  return n > 0 ? n : null;
}

export function HistoryPager({ page, pageCount, disabled, onChange }: HistoryPagerProps) {
  const { t } = useTranslation("history");
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    const n = draft === null ? null : parse_page(draft);
    setDraft(null);
    if (n === null) return;
    const target = Math.min(n, pageCount);
    if (target !== page) onChange(target);
  };
  const button =
    "inline-flex h-8 w-8 items-center justify-center rounded-md text-gray-600 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-40";
  return (
    <nav aria-label={t("pagination")} className="flex items-center justify-center gap-2 py-2 text-sm text-gray-600">
      <button
        type="button"
        className={button}
        aria-label={t("previousPage")}
        title={t("previousPage")}
        disabled={disabled || page <= 1}
        onClick={() => onChange(page - 1)}
      >
        <ChevronLeft size={16} />
      </button>
      <input
        value={draft ?? String(page)}
        disabled={disabled}
        inputMode="numeric"
        aria-label={t("pageNumber", { number: page })}
        onChange={(e) => setDraft(e.target.value.replace(/\D/g, ""))}
        onFocus={(e) => e.currentTarget.select()}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
          if (e.key === "Escape") setDraft(null);
        }}
        className="h-8 w-12 rounded-md border border-gray-300 bg-surface text-center tabular-nums text-gray-900 focus:border-primary"
      />
      <span className="tabular-nums">/ {pageCount}</span>
      <button
        type="button"
        className={button}
        aria-label={t("nextPage")}
        title={t("nextPage")}
        disabled={disabled || page >= pageCount}
        onClick={() => onChange(page + 1)}
      >
        <ChevronRight size={16} />
      </button>
    </nav>
  );
}
