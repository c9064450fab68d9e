// The bytes of the page's largest command bodies, built with the page's own code, for the
// bridge's command body cap: a replace-all over every segment of a 3,000-segment transcript
// (`update_transcription_segment_texts`) and the export of that transcript written through
// `plugin:fs|write_file` (base64). Segment texts are what recognition gives: Chinese sentences
// of 60 characters or English ones of 200, and long ones of four times that (a minute of
// unbroken speech).
//
//   npx vite-node bench/command_body_sizes.ts
import { find_matches } from "../src/features/editing/find";
import { build_export_paragraphs, type ParagraphSegment } from "../src/features/editing/paragraphs";
import { map_range_edits_to_segments } from "../src/features/editing/segmentEdits";
import { export_transcript_bytes, type ExportFormat } from "../src/features/export/exportBytes";

const SEGMENTS = 3000;
const CHINESE = "我们今天的会议主要讨论下一个季度的产品计划和市场推广的安排，请大家先看一下这份材料的第一部分。";
const ENGLISH =
  "So the main thing we need to decide today is how the release schedule for the next quarter fits the " +
  "marketing plan, and I would like everyone to look at the first part of the document before we start. ";

// A v7 UUID's shape, as the store names segments.
const segment_id = (i: number) =>
  `0193f1a2-7c4e-7${String(i).padStart(3, "0").slice(-3)}-8abc-${String(i).padStart(12, "0")}`;

function transcript(sentence: string, repeat: number): ParagraphSegment[] {
  return Array.from({ length: SEGMENTS }, (_, i) => ({
    id: segment_id(i),
    start_ms: i * 8000,
    end_ms: i * 8000 + 7500,
    speaker: i % 3,
    speaker_name: null,
    text: sentence.repeat(repeat).trim(),
  }));
}

const utf8 = (text: string) => new TextEncoder().encode(text).length;
const base64_length = (bytes: number) => 4 * Math.ceil(bytes / 3);

async function measure(label: string, segments: ParagraphSegment[], query: string, replacement: string) {
  const paragraphs = build_export_paragraphs(segments);
  const edits = map_range_edits_to_segments(segments, paragraphs, find_matches(paragraphs, query), replacement);
  const replaceAll = utf8(JSON.stringify({ taskId: "0193f1a2-7c4e-7000-8abc-000000000000", edits }));
  console.log(`${label}: replace-all of ${edits.length} segments ${replaceAll} bytes`);
  for (const format of ["srt", "txt", "docx"] as ExportFormat[]) {
    const bytes = await export_transcript_bytes(segments, format);
    const path = "/home/someone/Documents/transcripts/a meeting of the whole team.".length + format.length;
    const body = base64_length(bytes?.length ?? 0) + path + 64;
    console.log(`${label}: export ${format} ${bytes?.length ?? 0} bytes, write_file body ~${body} bytes`);
  }
}

await measure("Chinese 60 characters", transcript(CHINESE, 1), "的", "之");
await measure("English 200 characters", transcript(ENGLISH, 1), "the", "THE");
await measure("Chinese 240 characters", transcript(CHINESE, 4), "的", "之");
await measure("English 800 characters", transcript(ENGLISH, 4), "the", "THE");
