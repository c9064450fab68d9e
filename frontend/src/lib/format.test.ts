import { describe, expect, it } from "vitest";
import { format_bytes, format_percent } from "./format";

describe("format_bytes", () => {
  it.each([
    [0, "-"],
    [-5, "-"],
    [undefined, "-"],
    [512, "512 B"],
    [1023, "1,023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [10239, "10 KB"],
    [1310720, "1.3 MB"],
    [10485760, "10 MB"],
    [5 * 1024 ** 3, "5 GB"],
    [2 * 1024 ** 4, "2,048 GB"],
  ])("en: %s → %s", (n, text) => {
    expect(format_bytes(n, "en")).toBe(text);
  });

  it("uses the locale's number style", () => {
    expect(format_bytes(1536, "de")).toBe("1,5 KB");
    expect(format_bytes(2 * 1024 ** 4, "ja")).toBe("2,048 GB");
    expect(format_bytes(1310720, "zh-Hans")).toBe("1.3 MB");
  });
});

describe("format_percent", () => {
  it.each([
    ["en", 42, "42%"],
    ["en", 99.6, "100%"],
    ["en", 0, "0%"],
    ["ko", 42, "42%"],
    ["zh-Hant", 7.4, "7%"],
    ["de", 42, "42\u00a0%"],
  ])("%s %s → %s", (locale, n, text) => {
    expect(format_percent(n, locale)).toBe(text);
  });
});
