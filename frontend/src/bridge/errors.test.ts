import { beforeAll, describe, expect, it } from "vitest";
import i18next from "i18next";
import en from "../i18n/locales/en";
import { AppCommandError, command_error_text, error_code_of, to_app_command_error } from "./errors";

describe("before localisation", () => {
  it("falls back to the literal text", () => {
    expect(command_error_text(undefined)).toBe("Operation failed");
    expect(command_error_text({ code: "400900", message: "" })).toBe("Operation failed");
  });
});

describe("failure normalisation", () => {
  beforeAll(async () => {
    await i18next.init({
      lng: "en",
      fallbackLng: "en",
      ns: ["errors", "common"],
      resources: { en: { errors: en.errors, common: en.common } },
    });
  });

  it.each([
    ["numeric code", { code: 408006, message: "…" }, "408006", "No more than 512 tasks can be queued"],
    ["plain string", "boom", "400900", "Internal system error"],
    ["unknown code with message", { code: "499999", message: "  disk full  " }, "499999", "disk full"],
    ["unknown code, empty message", { code: "499999", message: "   " }, "499999", "Operation failed"],
    ["unknown code, no message", { code: "499998" }, "499998", "Operation failed"],
    ["known code beats the message", { code: "400900", message: "x" }, "400900", "Internal system error"],
    ["null", null, "400900", "Internal system error"],
    ["Error object", new Error("socket closed"), "400900", "Internal system error"],
    // A browser on a back end without the desktop window: the shell refuses every dialog.
    ["refused dialog", "dialogs are not available without a display", "400900", en.common.dialogUnavailable],
  ])("%s", (_name, failure, code, text) => {
    const error = to_app_command_error(failure);
    expect(error).toBeInstanceOf(AppCommandError);
    expect(error.name).toBe("AppCommandError");
    expect(error.code).toBe(code);
    expect(command_error_text(error)).toBe(text);
  });

  it("keeps the raw text of a codeless failure as its fallback message", () => {
    const error = to_app_command_error("Command plugin:window|set_size not allowed by ACL");
    expect(error.fallbackMessage).toBe("Command plugin:window|set_size not allowed by ACL");
    expect(error.message).toBe(error.fallbackMessage);
  });

  it("message is the code when there is no fallback message", () => {
    expect(to_app_command_error({ code: 410006 }).message).toBe("410006");
  });

  it("returns an AppCommandError unchanged", () => {
    const error = new AppCommandError("410006", "m");
    expect(to_app_command_error(error)).toBe(error);
  });

  it("texts of plain failures", () => {
    expect(command_error_text(new Error("bad"))).toBe("bad");
    expect(command_error_text("  spaced  ")).toBe("  spaced  ");
    expect(command_error_text("   ")).toBe("Operation failed");
    expect(command_error_text({ code: Number.NaN })).toBe("Operation failed");
  });

  it("error_code_of reads codes only from error-shaped values", () => {
    expect(error_code_of({ code: 412002 })).toBe("412002");
    expect(error_code_of(new AppCommandError("410001"))).toBe("410001");
    expect(error_code_of("x")).toBeNull();
    expect(error_code_of({ code: Infinity })).toBeNull();
  });
});
