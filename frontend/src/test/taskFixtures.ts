import type { TranscriptionTask } from "../bridge/commands";

/** A queued task; tests override what they look at. */
export function task(id: string, over: Partial<TranscriptionTask> = {}): TranscriptionTask {
  return {
    id,
    file_path: `/media/${id}.wav`,
    file_name: `${id}.wav`,
    file_kind: "audio",
    file_size: 1000,
    speaker_diarization_enabled: false,
    source: "gui",
    status: "queued",
    progress: 0,
    stage: null,
    message: null,
    error: null,
    created_at_ms: 100,
    started_at_ms: null,
    failed_at_ms: null,
    ...over,
  };
}
