// Model records as the back end writes them.
export interface ModelStatus {
  id: string;
  name: string;
  description: string;
  files_ready: boolean;
  check_failed: boolean;
  download_available: boolean;
  ready: boolean;
  is_default: boolean;
}

export interface ModelState {
  model_root: string;
  default_asr_model_id: string;
  default_model_ready: boolean;
  models: ModelStatus[];
}

export type DownloadPhase = "starting" | "downloading" | "verifying" | "completed" | "failed";

export interface ModelDownloadProgress {
  model_id: string;
  phase: DownloadPhase;
  file_path: string | null;
  downloaded_bytes: number;
  total_bytes: number;
  completed_files: number;
  total_files: number;
  progress: number;
}

export interface ModelRootChange {
  model_root: string;
  moved_repositories: string[];
}

export const is_running = (d: ModelDownloadProgress | null | undefined): d is ModelDownloadProgress =>
  !!d && d.phase !== "completed" && d.phase !== "failed";

export const MODEL_RATINGS: Record<string, { accuracy: number; speed: number }> = {
  "paraformer-large-zh-cn": { accuracy: 4, speed: 4.75 },
  "paraformer-large-en": { accuracy: 4, speed: 4.75 },
  "paraformer-large-zh-cn-contextual": { accuracy: 4, speed: 4.75 },
  "sensevoice-small": { accuracy: 4, speed: 4.75 },
  "qwen3-asr-0.6b-q6-k": { accuracy: 4.25, speed: 3 },
  "qwen3-asr-1.7b-q5-k-m": { accuracy: 4.5, speed: 2 },
};

export const MODEL_REQUIREMENTS: Record<string, "low" | "high"> = {
  "qwen3-asr-0.6b-q6-k": "low",
  "qwen3-asr-1.7b-q5-k-m": "high",
};

export const MODEL_LANGUAGES: Record<string, string[]> = {
  "paraformer-large-zh-cn": ["zh"],
  "paraformer-large-en": ["en"],
  "paraformer-large-zh-cn-contextual": ["zh"],
  "sensevoice-small": ["zh", "en", "ja", "ko", "yue"],
  "qwen3-asr-0.6b-q6-k": ["zh", "en", "dialects", "ja", "multilingual"],
  "qwen3-asr-1.7b-q5-k-m": ["zh", "en", "dialects", "ja", "multilingual"],
};
