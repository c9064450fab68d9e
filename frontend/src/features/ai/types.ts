// Records of the AI content and AI settings commands, as the back end writes them.
import type { ModelSelection } from "../../bridge/commands";

export interface AiResult {
  task_id: string;
  markdown: string;
  provider: "official" | "byok";
  model: string;
  byok_provider_id: string | null;
  byok_provider_name: string | null;
  generated_at_ms: number;
}

export type AiProgress =
  { stage: "organizing" } | { stage: "outlining" } | { stage: "section"; index: number; total: number };

export interface AiContentState {
  current_result: AiResult | null;
  is_generating: boolean;
  draft: string | null;
  thinking: string | null;
  progress: AiProgress | null;
  error: { code: string; message: string } | null;
}

export const EMPTY_AI_CONTENT_STATE: AiContentState = {
  current_result: null,
  is_generating: false,
  draft: null,
  thinking: null,
  progress: null,
  error: null,
};

export interface ProviderModel {
  id: string;
  name: string;
}

export interface ProviderView {
  id: string;
  name: string;
  models: ProviderModel[];
  has_api_key: boolean;
}

export interface AiSettingsView {
  default_model: ModelSelection | null;
  byok: { providers: ProviderView[] };
}

export const EMPTY_AI_SETTINGS: AiSettingsView = { default_model: null, byok: { providers: [] } };

export const AI_CONTENT_CHANGED = "ai-content://changed";
