// The editor's working copy of a provider and the pure rules around it.
import {
  OFFICIAL_MODELS,
  OFFICIAL_PROVIDER_ID,
  type AiSettingsView,
  type ListModelsInput,
  type ProviderModel,
  type ProviderRequestConfig,
  type ProviderView,
  type SaveProviderInput,
  type TestConnectionInput,
} from "./aiSettingsApi";

export interface ProviderDraft {
  id?: string;
  preset_id?: string;
  name: string;
  api_base_url: string;
  /** The newly typed key; empty keeps the stored one. */
  api_key: string;
  models: ProviderModel[];
  config: ProviderRequestConfig;
}

export function draft_from_provider(provider: ProviderView): ProviderDraft {
  return {
    id: provider.id,
    preset_id: provider.preset_id ?? undefined,
    name: provider.name,
    api_base_url: provider.api_base_url,
    api_key: "",
    models: provider.models.map(({ id, name }) => ({ id, name })),
    config: { ...provider.config },
  };
}

export function new_draft(): ProviderDraft {
  return {
    name: "",
    api_base_url: "",
    api_key: "",
    models: [{ id: "", name: "" }],
    config: { max_output_tokens: null, output_token_parameter: "max_completion_tokens", reasoning_effort: "default" },
  };
}

/** Empty, or a positive whole number a double holds exactly. */
export function is_valid_output_limit(value: number | null): boolean {
  return value === null || (Number.isSafeInteger(value) && value > 0);
}

/** The form as the back end reads it: fields the draft does not hold are left out. */
export function save_input_of(draft: ProviderDraft): SaveProviderInput {
  return {
    ...(draft.id !== undefined ? { id: draft.id } : {}),
    ...(draft.id === undefined && draft.preset_id !== undefined ? { preset_id: draft.preset_id } : {}),
    name: draft.name,
    api_base_url: draft.api_base_url,
    ...(draft.api_key !== "" ? { api_key: draft.api_key } : {}),
    models: draft.models,
    config: draft.config,
  };
}

export function test_input_of(draft: ProviderDraft): TestConnectionInput {
  const first = draft.models[0];
  return {
    ...(draft.id !== undefined ? { provider_id: draft.id } : {}),
    api_base_url: draft.api_base_url,
    ...(draft.api_key !== "" ? { api_key: draft.api_key } : {}),
    model: { id: first?.id ?? "", name: first?.name ?? "" },
    config: draft.config,
  };
}

export function list_input_of(draft: ProviderDraft): ListModelsInput {
  return {
    ...(draft.id !== undefined ? { provider_id: draft.id } : {}),
    api_base_url: draft.api_base_url,
    ...(draft.api_key !== "" ? { api_key: draft.api_key } : {}),
  };
}

/** The back end's bound on the models of one provider: a list beyond it cannot be saved. */
export const MAX_MODELS_PER_PROVIDER = 1000;

/**
 * Keeps the filled rows and appends the fetched ids not yet present, up to the back end's bound:
 * `added` counts the new ones, `leftOut` those that did not fit (a provider may list more).
 */
export function merge_fetched_models(
  rows: ProviderModel[],
  fetched: ProviderModel[],
  limit = MAX_MODELS_PER_PROVIDER,
): { models: ProviderModel[]; added: number; leftOut: number } {
  const models = rows.filter((row) => row.id.trim() !== "");
  const present = new Set(models.map((row) => row.id.trim()));
  let added = 0;
  let leftOut = 0;
  for (const model of fetched) {
    const id = model.id.trim();
    if (id === "" || present.has(id)) continue;
    present.add(id);
    if (models.length >= limit) {
      leftOut += 1;
      continue;
    }
    models.push({ id, name: model.name.trim() === "" ? id : model.name });
    added += 1;
  }
  return { models, added, leftOut };
}

/** What Save refuses before asking the back end. */
export function draft_problem(draft: ProviderDraft): "invalidOutputLimit" | "required" | null {
  if (!is_valid_output_limit(draft.config.max_output_tokens)) return "invalidOutputLimit";
  if (draft.name.trim() === "" || draft.api_base_url.trim() === "") return "required";
  if (draft.models.some((m) => m.id.trim() === "")) return "required";
  return null;
}

/** A provider as a model picker offers it. */
export interface ProviderChoice {
  id: string;
  name: string;
  models: ProviderModel[];
  /** Usable now: always for the official service, once its key is stored for an own provider. */
  configured: boolean;
  /** The stored provider; absent for the official service. */
  provider?: ProviderView;
}

/**
 * The official service first, then every stored provider in order. The settings cards show the
 * official models by their ids; the AI panel passes them with display names.
 */
export function build_provider_choices(
  settings: AiSettingsView,
  officialName: string,
  officialModels: readonly ProviderModel[] = OFFICIAL_MODELS.map((id) => ({ id, name: id })),
): ProviderChoice[] {
  return [
    { id: OFFICIAL_PROVIDER_ID, name: officialName, models: [...officialModels], configured: true },
    ...settings.byok.providers.map((p) => ({
      id: p.id,
      name: p.name,
      models: p.models,
      configured: p.has_api_key,
      provider: p,
    })),
  ];
}
