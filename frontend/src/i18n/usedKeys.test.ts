// Every translation key the page's sources name must exist in the tables. The sources are scanned
// statically, with these rules:
// - a key is the string literal that opens a call `t("…")` or `i18next.t("…")`;
// - "ns:key" names its namespace; `{ ns: "x" }` right after the key names it too;
// - otherwise the key belongs to the first namespace of a `useTranslation(...)` call in the same
//   file (any of them, when a file has several components), or to "common", the default;
// - a key used with `count` exists when its plural form "_other" does.
// Keys built at run time (template literals, variables) are not seen; error codes are such keys
// and have their own test.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import en from "./locales/en";
import { NAMESPACES, type LocaleTable, type Namespace } from "./types";

const SRC = resolve(__dirname, "..");
const DEFAULT_NS: Namespace = "common";

interface UsedKey {
  file: string;
  namespaces: string[];
  key: string;
}

function source_files(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return entry.name === "test" ? [] : source_files(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** The keys one source text uses, with the namespaces each may come from. */
export function used_keys(file: string, text: string): UsedKey[] {
  const fileNamespaces = [...text.matchAll(/useTranslation\(\s*\[?\s*["']([\w-]+)["']/g)].map((m) => m[1]);
  const fallback = fileNamespaces.length > 0 ? fileNamespaces : [DEFAULT_NS];
  const keys: UsedKey[] = [];
  for (const m of text.matchAll(/\bt\(\s*["']([^"'`]+)["']\s*(?:,\s*\{[^}]*?\bns:\s*["']([\w-]+)["'])?/g)) {
    const [, raw, explicitNs] = m;
    const colon = raw.indexOf(":");
    if (colon > 0 && (NAMESPACES as readonly string[]).includes(raw.slice(0, colon))) {
      keys.push({ file, namespaces: [raw.slice(0, colon)], key: raw.slice(colon + 1) });
    } else {
      keys.push({ file, namespaces: explicitNs ? [explicitNs] : fallback, key: raw });
    }
  }
  return keys;
}

function exists(table: LocaleTable, used: UsedKey): boolean {
  return used.namespaces.some((ns) => {
    const texts = table[ns as Namespace] as Record<string, string> | undefined;
    return texts !== undefined && (used.key in texts || `${used.key}_other` in texts);
  });
}

const missing_of = (usedKeys: UsedKey[]) =>
  usedKeys.filter((u) => !exists(en, u)).map((u) => `${u.file}: ${u.namespaces.join("|")}:${u.key}`);

describe("translation keys used by the page", () => {
  it("the scanner reads each form of call and reports a key no table holds", () => {
    const text = `
      const { t } = useTranslation(["dictionary", "common"]);
      t("add"); t('common:nav.settings'); i18next.t("tray.quit", { ns: "common" });
      t("completedWithParagraphs", { count: 2 });
      t("noSuchKey.anywhere");
    `;
    const keys = used_keys("fixture.tsx", text);
    expect(keys.map((k) => `${k.namespaces.join("|")}:${k.key}`)).toEqual([
      "dictionary:add",
      "common:nav.settings",
      "common:tray.quit",
      "dictionary:completedWithParagraphs",
      "dictionary:noSuchKey.anywhere",
    ]);
    expect(missing_of(keys)).toEqual([
      "fixture.tsx: dictionary:completedWithParagraphs",
      "fixture.tsx: dictionary:noSuchKey.anywhere",
    ]);
    expect(
      missing_of(used_keys("h.tsx", `useTranslation("history"); t("completedWithParagraphs", { count })`)),
    ).toEqual([]);
  });

  it("exist in the tables", () => {
    const usedKeys = source_files(SRC).flatMap((path) => used_keys(relative(SRC, path), readFileSync(path, "utf8")));
    // The scan must see the page's own calls, or it proves nothing.
    expect(usedKeys.map((u) => `${u.namespaces[0]}:${u.key}`)).toEqual(
      expect.arrayContaining(["common:nav.settings", "common:tray.mainWindow", "dictionary:add"]),
    );
    expect(missing_of(usedKeys)).toEqual([]);
  });
});
