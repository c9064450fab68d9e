// The Word document of an export: one Word paragraph per transcript paragraph, its lines kept
// together with line breaks, 12 pt text at 1.5 line spacing and 8 pt after each paragraph.
// Loaded only when a docx export runs: the writer is large.
import { Document, LineRuleType, Packer, Paragraph, TextRun } from "docx";

/** `paragraphs` hold CR LF line breaks. */
export async function build_docx(paragraphs: readonly string[]): Promise<Uint8Array> {
  const document = new Document({
    styles: {
      default: {
        document: {
          run: { size: 24 },
          paragraph: { spacing: { after: 160, line: 360, lineRule: LineRuleType.AUTO } },
        },
      },
    },
    sections: [
      {
        children: paragraphs.map(
          (text) =>
            new Paragraph({
              children: text.split("\r\n").map((line, i) => new TextRun({ text: line, break: i > 0 ? 1 : undefined })),
            }),
        ),
      },
    ],
  });
  return new Uint8Array(await Packer.toArrayBuffer(document));
}
