// The AI models a user can choose: the official service first, then every own provider.
import type { ModelSelection } from "../../bridge/commands";
import { OFFICIAL_PROVIDER_ID, type AiSettingsView, type ProviderModel } from "../settings/ai/aiSettingsApi";
import type { ProviderChoice } from "../settings/ai/providerDraft";

export const OFFICIAL_MODELS: readonly ProviderModel[] = [
  { id: "deepseek-flash", name: "DeepSeek Flash" },
  { id: "deepseek-pro", name: "DeepSeek Pro" },
];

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
