import { call_command } from "../../bridge/commands";
import { log_ui } from "../../bridge/log";
import { after_changes } from "../history/transcriptQueue";
import { export_transcript_bytes, type ExportFormat } from "./exportBytes";
import { write_export_file_unique } from "./writeUnique";

export interface BatchExportItem {
  task_id: string;
  file_name: string;
}

export interface BatchExportResult {
  exportedIds: string[];
  exportedPaths: string[];
  emptyCount: number;
  failedCount: number;
}

function error_type(failure: unknown): string {
  if (failure instanceof Error) return failure.name;
  if (failure === null) return "null";
  return typeof failure === "object" ? (failure.constructor?.name ?? "Object") : typeof failure;
}

/** Exports records one after another into a folder; a failed or empty record is counted, not fatal. */
export async function batch_export_history(
  items: readonly BatchExportItem[],
  folder: string,
  fallback: string,
  format: ExportFormat,
): Promise<BatchExportResult> {
  const result: BatchExportResult = { exportedIds: [], exportedPaths: [], emptyCount: 0, failedCount: 0 };
  for (const item of items) {
    try {
      // After the changes still on their way: an export started right after an edit holds it.
      const record = await after_changes(item.task_id, () =>
        call_command("get_transcription_result", { taskId: item.task_id }),
      );
      const bytes = await export_transcript_bytes(record.segments, format);
      if (bytes === null) {
        result.emptyCount += 1;
        continue;
      }
      const path = await write_export_file_unique(folder, item.file_name, fallback, format, bytes);
      result.exportedPaths.push(path);
      result.exportedIds.push(item.task_id);
    } catch (failure) {
      result.failedCount += 1;
      log_ui("error", "[history][ui] batch_export_item_failed", {
        task_id: item.task_id,
        format,
        error_type: error_type(failure),
      });
    }
  }
  log_ui("info", "[history][ui] batch_export_completed", {
    format,
    exported_count: result.exportedIds.length,
    empty_count: result.emptyCount,
    failed_count: result.failedCount,
  });
  return result;
}
