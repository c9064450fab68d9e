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

/** The first non-empty of e-mail, nickname and id; null when the record offers none. */
export function display_name(user: CachedUserInfo | null): string | null {
  for (const candidate of [user?.email, user?.nickname, user?.id]) {
    if (candidate && candidate.trim() !== "") return candidate;
  }
  return null;
}
