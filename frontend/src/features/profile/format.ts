import type { TFunction } from "i18next";
import type { CachedUserInfo } from "../../bridge/commands";

/** A total duration in the largest units that fit; lower units are dropped, never rounded. */
export function format_usage_duration(ms: number, t: TFunction): string {
  const minutes = Math.floor(ms / 60000);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (days >= 1) {
    return hours % 24 !== 0 ? t("account:usage.dh", { d: days, h: hours % 24 }) : t("account:usage.d", { d: days });
  }
  if (hours >= 1) {
    return minutes % 60 !== 0
      ? t("account:usage.hm", { h: hours, m: minutes % 60 })
      : t("account:usage.h", { h: hours });
  }
  if (minutes >= 1) return t("account:usage.m", { m: minutes });
  return t("account:usage.s", { s: Math.floor(ms / 1000) });
}

/** Credits as a decimal with two fraction digits; "--" for none. */
export function format_credits(value: string | null | undefined, locale: string): string {
  if (value === null || value === undefined) return "--";
  const number = Number(value);
  if (!Number.isFinite(number)) return "--";
  return new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(number);
}

export function format_credit_date(value: string, locale: string): string {
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return value;
  return new Intl.DateTimeFormat(locale, {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
  }).format(date);
}

/** The first non-empty of e-mail, nickname and id; null when the record offers none. */
export function display_name(user: CachedUserInfo | null): string | null {
  for (const candidate of [user?.email, user?.nickname, user?.id]) {
    if (candidate && candidate.trim() !== "") return candidate;
  }
  return null;
}
