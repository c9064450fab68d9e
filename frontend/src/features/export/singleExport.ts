import i18next from "i18next";
import { command_error_text } from "../../bridge/errors";
import { track_ui_event } from "../../bridge/helpers";
import { toast } from "../../stores/toast";
import type { ParagraphSegment } from "../editing/paragraphs";
import { export_transcript_bytes, type ExportFormat } from "./exportBytes";
import { fileAccess } from "./fileAccess";
import { export_file_name } from "./fileNames";

export const FORMAT_FILTER_KEY: Record<ExportFormat, string> = {
  srt: "history:srtFilter",
  txt: "history:txtFilter",
  docx: "history:docxFilter",
};

const t = (key: string) => i18next.t(key);

/**
 * Exports one record through the save dialog. The dialog asks before the user picks an existing
 * file, so the write may replace it. Every outcome is told: a success only after the bytes are on
 * disk, any failure as an error.
 */
export async function export_transcript_file(
  record: { file_name: string; segments: readonly ParagraphSegment[] },
  format: ExportFormat,
): Promise<void> {
  try {
    const bytes = await export_transcript_bytes(record.segments, format);
    if (bytes === null) {
      toast.error(t("history:noContent"));
      return;
    }
    const path = await fileAccess.pickSavePath(
      t("history:exportDialogTitle"),
      export_file_name(record.file_name, t("history:defaultFileName"), format),
      { name: t(FORMAT_FILTER_KEY[format]), extensions: [format] },
    );
    if (!path) return;
    await fileAccess.write(path, bytes);
    track_ui_event("result_export", { format });
    toast.success(t("history:exported"));
  } catch (failure) {
    toast.error(command_error_text(failure));
  }
}
