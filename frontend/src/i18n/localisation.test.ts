import { afterEach, beforeEach, describe, expect, it } from "vitest";
import i18next from "i18next";
import {
  apply_ui_locale,
  current_ui_locale,
  init_localisation,
  map_locale_tag,
  read_ui_locale_preference,
  reset_localisation_for_tests,
  resolve_ui_locale,
} from "./index";
import { set_host_for_tests } from "../platform/host";
import { install_fake_bridge, reject, type FakeBridge } from "../test/fakeBridge";
import { command_error_text } from "../bridge/errors";

describe("map_locale_tag", () => {
  it.each([
    ["zh-TW", "zh-Hant"],
    ["zh-HK", "zh-Hant"],
    ["zh-MO", "zh-Hant"],
    ["zh-SG", "zh-Hans"],
    ["zh", "zh-Hans"],
    ["zh-Hant-CN", "zh-Hant"],
    ["zh-Hans-TW", "zh-Hans"],
    ["zh-hant", "zh-Hant"],
    ["en-GB", "en"],
    ["ja-JP", "ja"],
    ["ko-KR", "ko"],
    ["fr-FR", null],
    ["zh-Latn", null],
    ["", null],
    ["not a tag!", null],
    ["zh_TW.UTF-8", "zh-Hant"],
    ["ja_JP.UTF-8@euro", "ja"],
  ])("%s → %s", (tag, locale) => {
    expect(map_locale_tag(tag)).toBe(locale);
  });
});

describe("localisation in the shell", () => {
  let bridge: FakeBridge;
  let osLocale: string;

  beforeEach(() => {
    set_host_for_tests("desktop");
    reset_localisation_for_tests();
    bridge = install_fake_bridge();
    osLocale = "en-US";
    bridge.on("plugin:os|locale", () => osLocale);
    bridge.on("plugin:log|log", () => null);
    bridge.on("set_tray_menu_labels", () => null);
  });
  afterEach(() => {
    set_host_for_tests(undefined);
  });

  it("treats an unknown stored preference as system, and a failed read too (logged)", async () => {
    bridge.on("get_ui_locale", () => "de");
    await expect(read_ui_locale_preference()).resolves.toBe("system");
    bridge.on("get_ui_locale", () => reject({ code: "412001", message: "x" }));
    await expect(read_ui_locale_preference()).resolves.toBe("system");
    expect(bridge.callsOf("plugin:log|log")[0].message).toBe("[settings][ui] ui_locale_read_failed error=x");
  });

  it("resolves system through the OS locale, and English when that fails", async () => {
    osLocale = "zh-TW";
    await expect(resolve_ui_locale("system")).resolves.toBe("zh-Hant");
    osLocale = "fr-FR";
    await expect(resolve_ui_locale("system")).resolves.toBe("en");
    bridge.on("plugin:os|locale", () => reject("boom"));
    await expect(resolve_ui_locale("system")).resolves.toBe("en");
    expect(bridge.callsOf("plugin:log|log").at(-1)?.message).toMatch(/^\[settings\]\[ui\] system_locale_read_failed/);
    await expect(resolve_ui_locale("ko")).resolves.toBe("ko");
  });

  it("starts in the stored language, with plural rules, fallback, nesting and the product name", async () => {
    bridge.on("get_ui_locale", () => "ja");
    await init_localisation();
    expect(i18next.language).toBe("ja");
    expect(document.documentElement.lang).toBe("ja");
    expect(document.title).toBe("Brevoscribe");
    expect(current_ui_locale()).toBe("ja");
    expect(bridge.callsOf("set_tray_menu_labels")).toEqual([{ mainWindow: "メインウィンドウ", quit: "終了" }]);

    // ja has no _one form: count 1 picks _other.
    expect(i18next.t("history:completedWithParagraphs", { count: 1 })).toBe("完了 · 1 段落");
    expect(i18next.t("ai:official")).toBe("Brevoscribe");
    expect(i18next.t("transcription:shareStep3")).toBe("Brevoscribe を選択します");
    expect(i18next.t("settings:models.nameById.qwen3-asr-0.6b-q6-k")).toBe("Qwen3-ASR 0.6B");
    expect(i18next.t("settings:models.nameById.unknown-1.0", { defaultValue: "unknown-1.0" })).toBe("unknown-1.0");
    expect(i18next.t("history:batchDeletePartial", { deleted: 2, failed: 1, reason: "<b>&" })).toBe(
      "2 件を削除しました。1 件は失敗しました: <b>&",
    );

    // A key missing (or empty) in the active language shows the English text.
    i18next.addResource("en", "common", "probe", "English only");
    i18next.addResource("ja", "common", "empty", "");
    i18next.addResource("en", "common", "empty", "From English");
    expect(i18next.t("probe")).toBe("English only");
    expect(i18next.t("empty")).toBe("From English");
    expect(i18next.t("common:nope")).toBe("nope");
    expect(command_error_text({ code: "408006" })).toBe("キューに追加できるタスクは 512 件までです");
  });

  it("switches language at run time and sends the tray texts of the new one", async () => {
    bridge.on("get_ui_locale", () => "en");
    await init_localisation();
    expect(i18next.t("history:completedWithParagraphs", { count: 1 })).toBe("Completed · 1 paragraph");
    expect(i18next.t("history:completedWithParagraphs", { count: 3 })).toBe("Completed · 3 paragraphs");
    await expect(apply_ui_locale("ko")).resolves.toBe("ko");
    expect(document.documentElement.lang).toBe("ko");
    expect(bridge.callsOf("set_tray_menu_labels").at(-1)).toEqual({ mainWindow: "메인 창", quit: "종료" });
    expect(i18next.t("ai:official")).toBe("Brevoscribe");
    osLocale = "zh-HK";
    await expect(apply_ui_locale("system")).resolves.toBe("zh-Hant");
    expect(i18next.t("common:nav.settings")).toBe("設定");
    expect(current_ui_locale()).toBe("zh-Hant");
  });

  it("a failed tray update is only logged", async () => {
    bridge.on("get_ui_locale", () => "system");
    bridge.on("set_tray_menu_labels", () => reject({ code: "400900", message: "menu gone" }));
    await init_localisation();
    expect(bridge.callsOf("plugin:log|log").map((a) => a.message)).toContain(
      "[app][ui] tray_labels_sync_failed error=menu_gone",
    );
  });
});
