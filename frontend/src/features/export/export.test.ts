import { unzipSync, strFromU8 } from "fflate";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { set_host_for_tests } from "../../platform/host";
import { toast, useToastStore } from "../../stores/toast";
import { install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import type { ParagraphSegment } from "../editing/paragraphs";
import { batch_export_history } from "./batchExport";
import { export_transcript_bytes } from "./exportBytes";
import { ai_export_file_name, export_file_name, safe_export_base } from "./fileNames";
import { save_markdown_export } from "./markdownExport";
import { export_transcript_file } from "./singleExport";
import { render_srt, srt_timestamp } from "./srt";
import { write_export_file_unique } from "./writeUnique";

function seg(text: string, start_ms: number, end_ms: number, speaker: number | null = null): ParagraphSegment {
  return { id: `${start_ms}`, start_ms, end_ms, speaker, speaker_name: null, text };
}

const decode = (bytes: Uint8Array | null) =>
  bytes === null ? null : new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);

describe("SRT", () => {
  it("numbers the non-blank segments, CR LF throughout, byte order mark first", () => {
    const text = render_srt([seg("Hello", 0, 1500), seg("  ", 1500, 3000), seg("Line1\nLine2", 3200, 5000)]);
    expect(text).toBe(
      "\ufeff1\r\n00:00:00,000 --> 00:00:01,500\r\nHello\r\n\r\n2\r\n00:00:03,200 --> 00:00:05,000\r\nLine1\r\nLine2\r\n\r\n",
    );
  });

  it.each([
    [-20, "00:00:00,000"],
    [3_723_004.9, "01:02:03,004"],
    [360_000_000, "100:00:00,000"],
  ])("timestamp of %d ms is %s", (ms, text) => {
    expect(srt_timestamp(ms)).toBe(text);
  });
});

describe("export bytes", () => {
  it("reports nothing to export for blank records in every format", async () => {
    for (const format of ["srt", "txt", "docx"] as const) {
      expect(await export_transcript_bytes([seg(" ", 0, 1), seg("\n", 1, 2)], format)).toBeNull();
    }
  });

  it("writes txt as the trimmed paragraphs, no times or labels", async () => {
    const bytes = await export_transcript_bytes(
      [seg(" First. ", 0, 1000, 1), seg("Second\rline", 2000, 3000, 2)],
      "txt",
    );
    expect(Array.from(bytes!.slice(0, 3))).toEqual([0xef, 0xbb, 0xbf]);
    expect(decode(bytes)).toBe("\ufeffFirst.\r\n\r\nSecond\r\nline\r\n");
  });

  it("writes docx with one Word paragraph per paragraph and a break-led run per extra line", async () => {
    const bytes = await export_transcript_bytes([seg("One\ntwo", 0, 1000, 1), seg("Three", 2000, 3000, 2)], "docx");
    const files = unzipSync(bytes!);
    const document = strFromU8(files["word/document.xml"]);
    const body = document.slice(document.indexOf("<w:body>"));
    const paragraphs = [...body.matchAll(/<w:p>(.*?)<\/w:p>/g)].map((m) => m[1]);
    expect(paragraphs).toHaveLength(2);
    const runs = [...paragraphs[0].matchAll(/<w:r>(.*?)<\/w:r>/g)].map((m) => m[1]);
    expect(runs).toHaveLength(2);
    expect(runs[0]).not.toContain("<w:br");
    expect(runs[1]).toMatch(/^<w:br\/>.*>two<\/w:t>$/);
    expect(paragraphs[1]).toContain(">Three</w:t>");
    const styles = strFromU8(files["word/styles.xml"]);
    expect(styles).toMatch(
      /<w:docDefaults>.*<w:sz w:val="24"\/>.*<w:spacing w:after="160" w:line="360" w:lineRule="auto"\/>/s,
    );
  });
});

describe("file names", () => {
  it.each([
    ["Meeting 1.mp4", "Meeting 1"],
    ["con.wav", "_con"],
    ["a:b?.mp3", "a_b_"],
    ["notes..mp3", "notes"],
    [".mp3", ".mp3"],
    ["  ", "Transcription result"],
    ["dir/sub\\Talk.final.m4a", "Talk.final"],
    ["LPT9.x.wav", "_LPT9.x"],
    ["...", "Transcription result"],
  ])("%j is written as %j", (name, base) => {
    expect(safe_export_base(name, "Transcription result")).toBe(base);
  });

  it("keeps the dialog's proposal as the record names it", () => {
    expect(export_file_name("Meeting 1.mp4", "x", "srt")).toBe("Meeting 1.srt");
    expect(export_file_name("a:b.mp4", "x", "txt")).toBe("a:b.txt");
    expect(ai_export_file_name("Meeting 1.mp4", "x", "AI-summary")).toBe("Meeting 1-AI-summary.md");
  });
});

describe("writing exports", () => {
  let bridge: FakeBridge;
  let disk: Set<string>;
  beforeEach(() => {
    set_host_for_tests("browser");
    toast.dismiss();
    bridge = install_fake_bridge();
    disk = new Set(["/out/Meeting 1.txt", "/out/Meeting 1 (2).txt"]);
    bridge.on("plugin:path|join", ({ paths }) => (paths as string[]).join("/"));
    bridge.on("plugin:fs|exists", ({ path }) => disk.has(path as string));
    bridge.on("plugin:fs|write_file", ({ path, createNew }) => {
      if (createNew && disk.has(path as string)) return reject("failed to open file: File exists");
      disk.add(path as string);
      return null;
    });
  });
  afterEach(() => set_host_for_tests(undefined));

  it("numbers past the files already in the folder and never replaces one", async () => {
    const bytes = new TextEncoder().encode("x");
    expect(await write_export_file_unique("/out", "Meeting 1.mp4", "F", "txt", bytes)).toBe("/out/Meeting 1 (3).txt");
    expect(bridge.callsOf("plugin:fs|write_file").at(-1)).toMatchObject({
      createNew: true,
      encoding: "base64",
      data: "eA==",
    });
    // A file that appears between the test and the write makes the write fail.
    bridge.on("plugin:fs|exists", () => false);
    await expect(write_export_file_unique("/out", "Meeting 1.mp4", "F", "txt", bytes)).rejects.toMatchObject({
      code: "400900",
    });
  });

  it("batch: counts empty and failed records, numbers equal names in list order", async () => {
    const records: Record<string, ParagraphSegment[]> = {
      a: [seg("alpha", 0, 1000)],
      b: [seg(" ", 0, 1000)],
      d: [seg("delta", 0, 1000)],
    };
    bridge.on("get_transcription_result", ({ taskId }) =>
      records[taskId as string]
        ? { segments: records[taskId as string] }
        : reject({ code: "410004", message: "missing" }),
    );
    bridge.on("plugin:log|log", () => null);
    const result = await batch_export_history(
      [
        { task_id: "a", file_name: "Same.wav" },
        { task_id: "b", file_name: "Blank.wav" },
        { task_id: "c", file_name: "Gone.wav" },
        { task_id: "d", file_name: "Same.mp3" },
      ],
      "/out",
      "F",
      "srt",
    );
    expect(result).toEqual({
      exportedIds: ["a", "d"],
      exportedPaths: ["/out/Same.srt", "/out/Same (2).srt"],
      emptyCount: 1,
      failedCount: 1,
    });
    const logs = bridge.callsOf("plugin:log|log").map((c) => c.message);
    expect(logs).toEqual([
      "[history][ui] batch_export_item_failed task_id=c format=srt error_type=AppCommandError",
      "[history][ui] batch_export_completed format=srt exported_count=2 empty_count=1 failed_count=1",
    ]);
  });

  it("single export: success only after the write, failure as an error, cancel silent", async () => {
    const record = { file_name: "Meeting 1.mp4", segments: [seg("Hi", 0, 1000)] };
    bridge.on("track_event", () => null);
    bridge.on("plugin:dialog|save", () => null);
    await export_transcript_file(record, "srt");
    expect(useToastStore.getState().current).toBeNull();
    expect(bridge.callsOf("plugin:dialog|save")[0]).toMatchObject({
      defaultPath: "Meeting 1.srt",
      filters: [{ extensions: ["srt"] }],
    });

    bridge.on("plugin:dialog|save", () => "/forbidden/Meeting 1.srt");
    bridge.on("plugin:fs|write_file", () => reject("forbidden path: /forbidden/Meeting 1.srt"));
    await export_transcript_file(record, "srt");
    expect(useToastStore.getState().current).toMatchObject({ kind: "error" });
    expect(bridge.callsOf("track_event")).toEqual([]);

    bridge.on("plugin:fs|write_file", () => null);
    await export_transcript_file(record, "txt");
    expect(useToastStore.getState().current).toMatchObject({ kind: "success" });
    expect(bridge.callsOf("plugin:fs|write_file").at(-1)).not.toHaveProperty("createNew", true);
    expect(bridge.callsOf("track_event")).toEqual([{ name: "result_export", props: { format: "txt" } }]);

    await export_transcript_file({ file_name: "x", segments: [] }, "docx");
    expect(useToastStore.getState().current).toMatchObject({ kind: "error" });
  });

  it("Markdown: nothing outside the shell, UTF-8 without a byte order mark inside it", async () => {
    bridge.on("plugin:dialog|save", () => "/out/a.md");
    bridge.on("plugin:fs|write_file", () => null);
    expect(await save_markdown_export("# Tï", "a.md", "Export", "Markdown document")).toBe(true);
    expect(atob(bridge.callsOf("plugin:fs|write_file")[0].data as string)).toBe("# T\u00c3\u00af");
    set_host_for_tests("preview");
    expect(await save_markdown_export("x", "a.md", "Export", "Markdown")).toBe(false);
  });
});
