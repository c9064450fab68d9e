const UNITS = ["B", "KB", "MB", "GB"] as const;

/** 1536 → "1.5 KB"; 0, negative or missing → "-". */
export function format_bytes(n: number | null | undefined, locale: string): string {
  if (n === null || n === undefined || !Number.isFinite(n) || n <= 0) return "-";
  // floor(log1024(n)) capped at GB, counted exactly rather than through floating-point logarithms.
  let e = 0;
  while (e < UNITS.length - 1 && n >= 1024 ** (e + 1)) e += 1;
  const v = n / 1024 ** e;
  const digits = v >= 10 || e === 0 ? 0 : 1;
  const text = new Intl.NumberFormat(locale, { maximumFractionDigits: digits, minimumFractionDigits: 0 }).format(v);
  return `${text} ${UNITS[e]}`;
}

/** A value on the 0–100 scale in the locale's percent style without fraction digits. */
export function format_percent(n: number, locale: string): string {
  return new Intl.NumberFormat(locale, { style: "percent", maximumFractionDigits: 0 }).format(n / 100);
}
