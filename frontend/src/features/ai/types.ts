// Records of the AI content commands, as the back end writes them; the AI settings records are
// the settings feature's.
import type { AiSettingsView } from "../settings/ai/aiSettingsApi";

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

export const EMPTY_AI_SETTINGS: AiSettingsView = { default_model: null, byok: { providers: [] } };

export const AI_CONTENT_CHANGED = "ai-content://changed";
