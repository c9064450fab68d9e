import {
  draft_from_provider,
  draft_problem,
  is_valid_output_limit,
  list_input_of,
  MAX_MODELS_PER_PROVIDER,
  merge_fetched_models,
  new_draft,
  save_input_of,
  test_input_of,
} from "./providerDraft";
import type { ProviderView } from "./aiSettingsApi";

const stored: ProviderView = {
  id: "p1",
  preset_id: "deepseek",
  is_builtin: true,
  name: "DeepSeek",
  protocol: "openai_chat_completions",
  api_base_url: "https://api.example.com",
  models: [{ id: "m1", name: "M1" }],
  config: { max_output_tokens: null, output_token_parameter: "max_tokens", reasoning_effort: "default" },
  has_api_key: true,
};

describe("provider draft", () => {
  it("leaves out what the draft does not hold, so the back end keeps the stored key", () => {
    const edit = draft_from_provider(stored);
    expect(save_input_of(edit)).toEqual({
      id: "p1",
      name: "DeepSeek",
      api_base_url: "https://api.example.com",
      models: [{ id: "m1", name: "M1" }],
      config: stored.config,
    });
    expect(save_input_of({ ...edit, api_key: " sk " }).api_key).toBe(" sk ");
    const fresh = { ...new_draft(), preset_id: "openai" };
    expect(save_input_of(fresh)).not.toHaveProperty("id");
    expect(save_input_of(fresh).preset_id).toBe("openai");
    expect(test_input_of(new_draft())).not.toHaveProperty("provider_id");
    expect(list_input_of(edit)).toEqual({ provider_id: "p1", api_base_url: "https://api.example.com" });
  });

  it("accepts only empty or positive whole output limits", () => {
    for (const [value, valid] of [
      [null, true],
      [4096, true],
      [0, false],
      [1.5, false],
      [-3, false],
      [Number.NaN, false],
      [2 ** 53, false],
    ] as const) {
      expect(is_valid_output_limit(value)).toBe(valid);
    }
  });

  it("refuses blank names, URLs and model ids before any call", () => {
    const ok = { ...new_draft(), name: "n", api_base_url: "https://x", models: [{ id: "m", name: "" }] };
    expect(draft_problem(ok)).toBeNull();
    expect(draft_problem({ ...ok, name: "  " })).toBe("required");
    expect(
      draft_problem({
        ...ok,
        models: [
          { id: "m", name: "" },
          { id: " ", name: "" },
        ],
      }),
    ).toBe("required");
    expect(draft_problem({ ...ok, config: { ...ok.config, max_output_tokens: 0 } })).toBe("invalidOutputLimit");
  });

  it("merges fetched models after the filled rows without repeats", () => {
    const merged = merge_fetched_models(
      [
        { id: "x", name: "X" },
        { id: "", name: "" },
      ],
      [
        { id: "a", name: "a" },
        { id: " b ", name: " b " },
        { id: "x", name: "x" },
      ],
    );
    expect(merged.models.map((m) => m.id)).toEqual(["x", "a", "b"]);
    expect(merged.added).toBe(2);
    expect(merged.leftOut).toBe(0);
  });

  it("fills the list up to the bound and counts what was left out", () => {
    const listed = Array.from({ length: 1200 }, (_, i) => ({ id: `m${i}`, name: "" }));
    const fresh = merge_fetched_models([{ id: "", name: "" }], listed);
    expect(fresh.models).toHaveLength(MAX_MODELS_PER_PROVIDER);
    expect([fresh.added, fresh.leftOut]).toEqual([1000, 200]);
    expect(fresh.models.at(-1)?.id).toBe("m999");
    // A stored list already beyond the bound keeps its rows and takes nothing new.
    const stored = merge_fetched_models(listed, [...listed.slice(0, 3), { id: "new", name: "" }]);
    expect(stored.models).toHaveLength(1200);
    expect([stored.added, stored.leftOut]).toEqual([0, 1]);
  });
});
