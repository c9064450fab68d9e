import { describe, expect, it } from "vitest";
import keyList from "./key_list.test-data.json";
import en from "./locales/en";
import zhHans from "./locales/zh-Hans";
import zhHant from "./locales/zh-Hant";
import ja from "./locales/ja";
import ko from "./locales/ko";
import { NAMESPACES, type LocaleTable } from "./types";

const TABLES: Record<string, LocaleTable> = { en, "zh-Hans": zhHans, "zh-Hant": zhHant, ja, ko };
// Plural rules of Japanese and Korean never select these.
const SINGULAR_KEYS = [
  "history:completedWithParagraphs_one",
  "history:replacedCount_one",
  "settings:models.migrated_one",
  "settings:models.startup.files_one",
  "update:activeTasks_one",
  "update:waitForTasks_one",
];

const keysOf = (table: LocaleTable) => NAMESPACES.flatMap((ns) => Object.keys(table[ns]).map((k) => `${ns}:${k}`));
const placeholders = (text: string) =>
  [...text.matchAll(/\{\{(\w+)\}\}|\$t\(([^)]+)\)|<\/?(\w+)>/g)].map((m) => m[0]).sort();

describe("translation tables", () => {
  it("English holds exactly the listed keys of every namespace, in order", () => {
    for (const [ns, keys] of Object.entries(keyList as Record<string, string[]>)) {
      expect(Object.keys(en[ns as keyof LocaleTable]), ns).toEqual(keys);
    }
    expect(Object.keys(en.errors)).toHaveLength(128);
    expect(keysOf(en)).toHaveLength(648);
  });

  it.each(Object.keys(TABLES))("%s has the same keys as English and no empty text", (locale) => {
    const table = TABLES[locale];
    const expected = keysOf(en).filter((k) => !(locale === "ja" || locale === "ko") || !SINGULAR_KEYS.includes(k));
    expect(keysOf(table).sort()).toEqual(expected.sort());
    for (const key of keysOf(table)) {
      const [ns, path] = [key.slice(0, key.indexOf(":")), key.slice(key.indexOf(":") + 1)];
      expect(table[ns as keyof LocaleTable][path].trim(), key).not.toBe("");
    }
  });

  it.each(Object.keys(TABLES))("%s keeps the placeholders, references and inline elements of English", (locale) => {
    const table = TABLES[locale];
    for (const ns of NAMESPACES) {
      for (const [key, text] of Object.entries(table[ns])) {
        expect(placeholders(text), `${ns}:${key}`).toEqual(placeholders(en[ns][key]));
      }
    }
  });

  // An area's catch-all must not read like the generic fallback: codes whose English texts differ
  // keep distinct texts in every language.
  it.each(Object.keys(TABLES))("%s gives distinct error texts where English does", (locale) => {
    const errors = TABLES[locale].errors;
    const byText = new Map<string, string>();
    for (const [code, text] of Object.entries(errors)) {
      const earlier = byText.get(text);
      if (earlier !== undefined) expect(en.errors[code], `${earlier} and ${code}: ${text}`).toBe(en.errors[earlier]);
      byText.set(text, code);
    }
  });

  // English texts that screens show as written (task stages, the model cards, the model delete
  // question, update failures without a message of their own).
  it.each([
    ["tasks", "status.loading_model", "Loading models"],
    ["tasks", "status.finalizing", "Finalizing"],
    ["settings", "models.requirement.low", "Low requirements, runs on most computers"],
    ["settings", "models.requirement.high", "Needs a capable computer and may fail on lower-end hardware"],
    ["settings", "models.deleteConfirm", "Delete {{name}}?"],
    ["update", "error.check", "Failed to check for updates"],
    ["update", "error.download", "Failed to download the update"],
    ["update", "error.relaunch", "Failed to restart the app"],
  ] as const)("English %s:%s", (ns, key, text) => {
    expect(en[ns][key]).toBe(text);
  });

  it("tray texts and language names", () => {
    const tray = Object.values(TABLES).map((t) => [t.common["tray.mainWindow"], t.common["tray.quit"]]);
    expect(tray).toEqual([
      ["Main window", "Quit"],
      ["主窗口", "退出"],
      ["主視窗", "結束"],
      ["メインウィンドウ", "終了"],
      ["메인 창", "종료"],
    ]);
    for (const table of Object.values(TABLES)) {
      expect(table.settings["language.zhHans"]).toBe("简体中文");
      expect(table.settings["language.korean"]).toBe("한국어");
      expect(table.errors["fallback"]).toBeTruthy();
    }
    expect([zhHans, zhHant, ja, ko].map((t) => t.errors.fallback)).toEqual([
      "操作失败",
      "操作失敗",
      "操作に失敗しました",
      "작업에 실패했습니다",
    ]);
  });
});
