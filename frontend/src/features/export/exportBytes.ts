import { build_export_paragraphs, type ParagraphSegment } from "../editing/paragraphs";
import { normalise_line_breaks, render_srt } from "./srt";

export type ExportFormat = "srt" | "txt" | "docx";
export const EXPORT_FORMATS: readonly ExportFormat[] = ["srt", "txt", "docx"];

const encoder = new TextEncoder();

/** The paragraph texts of a txt or docx export: trimmed, CR LF line breaks, none empty. */
export function export_paragraph_texts(segments: readonly ParagraphSegment[]): string[] {
  return build_export_paragraphs(segments)
    .map((p) => normalise_line_breaks(p.text))
    .filter((text) => text !== "");
}

/** The file's bytes, or null when the record has nothing to export. */
export async function export_transcript_bytes(
  segments: readonly ParagraphSegment[],
  format: ExportFormat,
): Promise<Uint8Array | null> {
  if (format === "srt") {
    const text = render_srt(segments);
    return text === "" ? null : encoder.encode(text);
  }
  const paragraphs = export_paragraph_texts(segments);
  if (paragraphs.length === 0) return null;
  if (format === "txt") return encoder.encode("\ufeff" + paragraphs.join("\r\n\r\n") + "\r\n");
  const { build_docx } = await import("./docx");
  return build_docx(paragraphs);
}
