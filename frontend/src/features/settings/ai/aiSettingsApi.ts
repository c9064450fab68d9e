// The AI settings commands with their answers typed; shared with the AI panel.
import { call_command, type ModelSelection, type ProviderModel } from "../../../bridge/commands";

export type { ModelSelection, ProviderModel };

export const OFFICIAL_PROVIDER_ID = "velmorante";
export const OFFICIAL_MODELS = ["deepseek-flash", "deepseek-pro"] as const;

export const REASONING_LEVELS = ["default", "none", "minimal", "low", "medium", "high", "xhigh", "max"] as const;
export type ReasoningEffort = (typeof REASONING_LEVELS)[number];

export interface ProviderRequestConfig {
  max_output_tokens: number | null;
  output_token_parameter: "max_tokens" | "max_completion_tokens";
  reasoning_effort: ReasoningEffort;
}

export interface ProviderView {
  id: string;
  preset_id: string | null;
  is_builtin: boolean;
  name: string;
  protocol: string;
  api_base_url: string;
  models: ProviderModel[];
  config: ProviderRequestConfig;
  has_api_key: boolean;
}

export interface AiSettingsView {
  default_model: ModelSelection | null;
  byok: { providers: ProviderView[] };
}

export interface SaveProviderInput {
  id?: string;
  preset_id?: string;
  name: string;
  api_base_url: string;
  api_key?: string;
  models: ProviderModel[];
  config: ProviderRequestConfig;
}

export interface TestConnectionInput {
  provider_id?: string;
  api_base_url: string;
  api_key?: string;
  model: ProviderModel;
  config: ProviderRequestConfig;
}

export interface ListModelsInput {
  provider_id?: string;
  api_base_url: string;
  api_key?: string;
}

// The command map types these answers loosely; their shapes are the records above.
export const get_ai_settings = () => call_command("get_ai_settings") as Promise<AiSettingsView>;
export const set_default_ai_model = (selection: ModelSelection) =>
  call_command("set_default_ai_model", { selection }) as Promise<AiSettingsView>;
export const save_byok_provider = (input: SaveProviderInput) =>
  call_command("save_byok_provider", { input: { ...input } }) as Promise<ProviderView>;
export const reveal_byok_api_key = (providerId: string) =>
  call_command("reveal_byok_api_key", { providerId }) as Promise<string>;
export const delete_byok_api_key = (providerId: string) =>
  call_command("delete_byok_api_key", { providerId }) as Promise<ProviderView>;
export const delete_byok_provider = (providerId: string) => call_command("delete_byok_provider", { providerId });
export const test_byok_connection = (input: TestConnectionInput) =>
  call_command("test_byok_connection", { input: { ...input } });
export const list_byok_models = (input: ListModelsInput) =>
  call_command("list_byok_models", { input: { ...input } }) as Promise<ProviderModel[]>;
