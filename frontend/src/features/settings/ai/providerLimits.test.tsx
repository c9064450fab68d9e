import { fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { apply_ui_locale, i18next, init_localisation } from "../../../i18n";
import en from "../../../i18n/locales/en";
import ja from "../../../i18n/locales/ja";
import ko from "../../../i18n/locales/ko";
import zhHans from "../../../i18n/locales/zh-Hans";
import zhHant from "../../../i18n/locales/zh-Hant";
import { set_host_for_tests } from "../../../platform/host";
import { toast, useToastStore } from "../../../stores/toast";
import { install_fake_bridge, reject, type FakeBridge } from "../../../test/fakeBridge";
import type { ProviderView } from "./aiSettingsApi";
import ByokSettings from "./ByokSettings";
import { field_limit_text } from "./fieldLimits";

const PROVIDER: ProviderView = {
  id: "p1",
  preset_id: null,
  is_builtin: false,
  name: "Gateway",
  protocol: "openai_chat_completions",
  api_base_url: "https://gateway.example/v1",
  models: [
    { id: "model-a", name: "model-a" },
    { id: "model-b", name: "model-b" },
  ],
  config: { max_output_tokens: null, output_token_parameter: "max_completion_tokens", reasoning_effort: "default" },
  has_api_key: true,
};

const refusal = (details: Record<string, unknown>) =>
  reject({ code: "417001", message: "AI 服务配置无效，请检查地址和模型参数", details });

let bridge: FakeBridge;

beforeAll(async () => {
  set_host_for_tests("browser");
  install_fake_bridge().on("get_ui_locale", () => "en");
  await init_localisation();
});
beforeEach(() => {
  set_host_for_tests("browser");
  toast.dismiss();
  bridge = install_fake_bridge();
  bridge.on("get_ai_settings", () => ({ default_model: null, byok: { providers: [PROVIDER] } }));
  bridge.on("has_access_token", () => false);
  bridge.on("get_user_info", () => null);
});
afterEach(() => set_host_for_tests(undefined));

async function openEditor() {
  const router = createMemoryRouter([{ path: "/settings/ai/:providerId?", element: <ByokSettings /> }], {
    initialEntries: ["/settings/ai/p1"],
  });
  render(<RouterProvider router={router} />);
  await screen.findByDisplayValue("Gateway");
}

const save = () => fireEvent.click(screen.getByRole("button", { name: "Save" }));

describe("a provider refused beyond a bound", () => {
  it.each([
    ["the name", { field: "name", rule: "max_bytes", bound: 256 }, "Name", "Name: at most 256 bytes"],
    [
      "the address",
      { field: "api_base_url", rule: "max_bytes", bound: 2048 },
      "API address",
      "API address: at most 2,048 bytes",
    ],
    [
      "a model's id",
      { field: "model_id", rule: "no_control_characters", bound: 0, index: 1 },
      "Model 2",
      "Model 2: no control characters such as line breaks or tabs",
    ],
  ])("shows %s's refusal beside it, until the form changes", async (_what, details, label, text) => {
    bridge.on("save_byok_provider", () => refusal(details));
    await openEditor();
    save();
    const note = await screen.findByRole("alert");
    expect(note).toHaveTextContent(text);
    const input = screen.getByLabelText(label, { selector: "input" });
    expect(input).toHaveAttribute("aria-invalid", "true");
    expect(input).toHaveAttribute("aria-describedby", note.id);
    // Beside the field: right after its label or its row, not somewhere else on the page.
    expect(input.parentElement?.nextElementSibling).toBe(note);
    expect(useToastStore.getState().current?.message).toBe(text);

    fireEvent.change(screen.getByLabelText("Name", { selector: "input" }), { target: { value: "Gateway 2" } });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says the count bound beside the list", async () => {
    bridge.on("save_byok_provider", () => refusal({ field: "models", rule: "max_count", bound: 1000 }));
    await openEditor();
    save();
    expect(await screen.findByRole("alert")).toHaveTextContent("A provider can have at most 1,000 models");
  });
});

// Every language says the field by its own label and the bound, with the same placeholders.
describe.each([
  ["en", en],
  ["zh-Hans", zhHans],
  ["zh-Hant", zhHant],
  ["ja", ja],
  ["ko", ko],
])("refusal texts in %s", (locale, table) => {
  it("name the field and the bound", async () => {
    await apply_ui_locale(locale);
    try {
      const t = i18next.t.bind(i18next);
      const name = field_limit_text(t, { field: "name", rule: "max_bytes", bound: 256 });
      expect(name).toContain(table.byok.name);
      expect(name).toContain("256");
      const row = field_limit_text(t, { field: "model_id", rule: "max_bytes", bound: 512, index: 4 });
      expect(row).toContain(table.byok.modelNumber.replace("{{number}}", "5"));
      expect(field_limit_text(t, { field: "models", rule: "max_count", bound: 1000 })).toMatch(/1[,.]?000/);
      expect(field_limit_text(t, { field: "providers", rule: "max_count", bound: 100 })).toBe(
        table.byok["limit.maxProviders"].replace("{{bound}}", "100"),
      );
    } finally {
      await apply_ui_locale("en");
    }
  });
});
