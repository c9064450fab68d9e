import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import en from "../i18n/locales/en";
import { NAMESPACES } from "../i18n/types";

/** The English tables, so that tests read the texts a user sees. */
export async function init_english(): Promise<void> {
  if (i18next.isInitialized) return;
  await i18next.use(initReactI18next).init({
    lng: "en",
    fallbackLng: "en",
    ns: [...NAMESPACES],
    defaultNS: "common",
    resources: { en },
    interpolation: { escapeValue: false },
    react: { useSuspense: false },
    showSupportNotice: false,
  });
}
