// The AI models a user can choose: the official service first, then every own provider.
import type { ModelSelection } from "../../bridge/commands";
import type { AiSettingsView, ProviderModel } from "./types";

export const OFFICIAL_PROVIDER_ID = "velmorante";

export const OFFICIAL_MODELS: readonly ProviderModel[] = [
  { id: "deepseek-flash", name: "DeepSeek Flash" },
  { id: "deepseek-pro", name: "DeepSeek Pro" },
];

export interface ProviderChoice {
  id: string;
  name: string;
  configured: boolean;
  models: ProviderModel[];
}

export function build_provider_choices(settings: AiSettingsView, officialName: string): ProviderChoice[] {
  return [
    { id: OFFICIAL_PROVIDER_ID, name: officialName, configured: true, models: [...OFFICIAL_MODELS] },
    ...settings.byok.providers.map((p) => ({ id: p.id, name: p.name, models: p.models, configured: p.has_api_key })),
  ];
}

/** The stored default, or the official service's first model when none is stored. */
export function effective_selection(settings: AiSettingsView): ModelSelection {
  return settings.default_model ?? { provider_id: OFFICIAL_PROVIDER_ID, model_id: OFFICIAL_MODELS[0].id };
}

/** The offered provider and model of a selection, or null when it cannot be used. */
export function usable_choice(
  offered: readonly ProviderChoice[],
  selection: ModelSelection,
): { provider: ProviderChoice; model: ProviderModel } | null {
  const provider = offered.find((p) => p.id === selection.provider_id);
  const model = provider?.models.find((m) => m.id === selection.model_id);
  return provider && model ? { provider, model } : null;
}
