import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { call_command } from "../bridge/commands";
import { error_message_of } from "../bridge/errors";
import { log_ui } from "../bridge/log";
import { current_host } from "../platform/host";
import { osFacility } from "../bridge/facilities";
import { NAMESPACES, type LocaleTable } from "./types";

export const SUPPORTED_UI_LOCALES = ["en", "zh-Hans", "zh-Hant", "ja", "ko"] as const;
export type UiLocale = (typeof SUPPORTED_UI_LOCALES)[number];
export type UiLocalePreference = "system" | UiLocale;

export const APP_NAME = "Brevoscribe";
export const FALLBACK_LOCALE: UiLocale = "en";

// Each table is its own chunk; only the active locale and English are fetched at start.
const LOADERS: Record<UiLocale, () => Promise<{ default: LocaleTable }>> = {
  en: () => import("./locales/en"),
  "zh-Hans": () => import("./locales/zh-Hans"),
  "zh-Hant": () => import("./locales/zh-Hant"),
  ja: () => import("./locales/ja"),
  ko: () => import("./locales/ko"),
};

export function is_ui_locale(value: unknown): value is UiLocale {
  return typeof value === "string" && (SUPPORTED_UI_LOCALES as readonly string[]).includes(value);
}

/** Accepts BCP 47 tags and, defensively, POSIX forms such as "zh_TW.UTF-8". */
function parse_tag(tag: string): Intl.Locale | null {
  const cleaned = tag
    .trim()
    .replace(/[.@].*$/, "")
    .replace(/_/g, "-");
  if (cleaned === "") return null;
  try {
    return new Intl.Locale(cleaned);
  } catch {
    return null;
  }
}

export function map_locale_tag(tag: string | null | undefined): UiLocale | null {
  if (!tag) return null;
  const locale = parse_tag(tag);
  if (!locale) return null;
  const language = locale.language.toLowerCase();
  if (language === "en" || language === "ja" || language === "ko") return language;
  if (language !== "zh") return null;
  if (locale.script) {
    const script = locale.script.toLowerCase();
    if (script === "hant") return "zh-Hant";
    if (script === "hans") return "zh-Hans";
    return null;
  }
  const region = locale.region?.toUpperCase();
  return region === "TW" || region === "HK" || region === "MO" ? "zh-Hant" : "zh-Hans";
}

export async function read_ui_locale_preference(): Promise<UiLocalePreference> {
  if (!current_host().hasBackend) return "system";
  try {
    const stored = await call_command("get_ui_locale");
    return is_ui_locale(stored) ? stored : "system";
  } catch (error) {
    log_ui("warn", "[settings][ui] ui_locale_read_failed", { error: error_message_of(error) });
    return "system";
  }
}

export async function resolve_ui_locale(preference: string): Promise<UiLocale> {
  if (preference !== "system") return is_ui_locale(preference) ? preference : FALLBACK_LOCALE;
  if (!current_host().hasBackend) {
    for (const tag of navigator.languages ?? [navigator.language]) {
      const match = map_locale_tag(tag);
      if (match) return match;
    }
    return FALLBACK_LOCALE;
  }
  try {
    return map_locale_tag(await osFacility.locale()) ?? FALLBACK_LOCALE;
  } catch (error) {
    log_ui("warn", "[settings][ui] system_locale_read_failed", { error: error_message_of(error) });
    return FALLBACK_LOCALE;
  }
}

async function ensure_tables(locales: UiLocale[]): Promise<void> {
  const missing = locales.filter((l) => !i18next.hasResourceBundle(l, "common"));
  const tables = await Promise.all(missing.map((l) => LOADERS[l]()));
  missing.forEach((locale, i) => {
    const table = tables[i].default;
    for (const ns of NAMESPACES) i18next.addResourceBundle(locale, ns, table[ns], true, true);
    // The product name is the same everywhere, whatever a table holds.
    i18next.addResource(locale, "common", "appName", APP_NAME);
  });
}

function apply_document(locale: UiLocale): void {
  document.documentElement.lang = locale;
  document.title = i18next.t("appName", { ns: "common" });
}

export async function sync_tray_labels(): Promise<void> {
  if (!current_host().hasDesktopWindow) return;
  try {
    await call_command("set_tray_menu_labels", {
      mainWindow: i18next.t("tray.mainWindow", { ns: "common" }),
      quit: i18next.t("tray.quit", { ns: "common" }),
    });
  } catch (error) {
    log_ui("warn", "[app][ui] tray_labels_sync_failed", { error: error_message_of(error) });
  }
}

let initialised: Promise<void> | null = null;

async function init_once(): Promise<void> {
  const preference = await read_ui_locale_preference();
  const locale = await resolve_ui_locale(preference);
  await i18next.use(initReactI18next).init({
    lng: locale,
    fallbackLng: FALLBACK_LOCALE,
    supportedLngs: [...SUPPORTED_UI_LOCALES],
    load: "currentOnly",
    ns: [...NAMESPACES],
    defaultNS: "common",
    resources: {},
    partialBundledLanguages: true,
    interpolation: { escapeValue: false },
    returnEmptyString: false,
    returnNull: false,
    react: { useSuspense: false },
    showSupportNotice: false,
  });
  await ensure_tables([...new Set<UiLocale>([FALLBACK_LOCALE, locale])]);
  // Re-announce the language so bound components pick up the freshly added tables.
  await i18next.changeLanguage(locale);
  apply_document(locale);
  await sync_tray_labels();
}

/** Runs once before the page mounts; later callers share the same run. */
export function init_localisation(): Promise<void> {
  initialised ??= init_once();
  return initialised;
}

/** Switches the active language to what the preference gives; resolves with that locale. */
export async function apply_ui_locale(preference: string): Promise<UiLocale> {
  const locale = await resolve_ui_locale(preference);
  await ensure_tables([locale]);
  await i18next.changeLanguage(locale);
  apply_document(locale);
  await sync_tray_labels();
  return locale;
}

/** The active UI language, used as the locale of every number and date format. */
export function current_ui_locale(): UiLocale {
  return map_locale_tag(i18next.resolvedLanguage ?? i18next.language) ?? FALLBACK_LOCALE;
}

/** For tests: forget the start-up run so init_localisation can run again. */
export function reset_localisation_for_tests(): void {
  initialised = null;
}

export { i18next };
