import { Copy, Search, X } from "lucide-react";
import {
  memo,
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
} from "react";
import { useTranslation } from "react-i18next";
import { copy_text_to_clipboard, track_ui_event } from "../../bridge/helpers";
import { call_command, type HistoryRecord, type SegmentTextEdit } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { focus_if_lost } from "../../lib/focus";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { GROUP_INDEX_ATTRIBUTE } from "../editing/find";
import { useParagraphEditing, with_drafts, type ParagraphEdit } from "../editing/paragraphEditing";
import { draft_keeper, drop_drafts, NO_DRAFTS, useTranscriptDrafts } from "../editing/transcriptDrafts";
import { FindReplaceBar, highlighted_content } from "../editing/FindReplaceBar";
import { build_export_paragraphs, paragraph_at_time, type TranscriptParagraph } from "../editing/paragraphs";
import { text_edit_range, map_range_edits_to_segments } from "../editing/segmentEdits";
import { useFindReplace, useFindShortcut } from "../editing/useFindReplace";
import { ExportFormatMenu } from "../export/ExportFormatMenu";
import type { ExportFormat } from "../export/exportBytes";
import { export_transcript_file } from "../export/singleExport";
import { SourcePlayer, type SourcePlayerHandle } from "./SourcePlayer";
import { after_changes } from "./transcriptQueue";
import { SpeakerRenamePopover, type SpeakerRenameTarget } from "./SpeakerRenamePopover";
import {
  cached_number_label,
  copy_transcript_text,
  format_clock,
  same_voice,
  shows_hours,
  speaker_color_map,
  speaker_label,
  speaker_run_segment_ids,
  type NumberLabel,
} from "./transcriptText";

export interface TranscriptPanelProps {
  record: HistoryRecord;
  onSegmentTextsChange: (edits: SegmentTextEdit[]) => Promise<void>;
  onSpeakerNameChange: (segmentIds: string[], name: string, applyToAll: boolean) => Promise<void>;
  onClose: () => void;
}

interface MatchRange {
  start: number;
  end: number;
  current: boolean;
}

const NO_RANGES: MatchRange[] = [];

// A long transcript is drawn in slices: the first paragraphs fill the screen at once, the rest
// follow a slice per task. Each slice is a short render of its own, so the page never blocks for
// long, and an update elsewhere on the screen (a command answering) costs at most the slice in
// progress; one interruptible render of everything was thrown away and started over by each of
// them. Every slice also costs a frame, so a slice holds as many paragraphs as the pace of the
// previous one says fit in SLICE_BUDGET_MS (SLICE before any was timed), and the rest is cut into
// equal slices of whole groups: a short last slice would cost a frame for a few paragraphs.
const FIRST_SLICE = 25;
const SLICE = 400;
// Well below the 50 ms after which a task holds up input: room for a garbage collection or a
// machine busier than when the previous slice was timed.
const SLICE_BUDGET_MS = 30;
const MIN_SLICE = 100;
const MAX_SLICE = 2000;
// Paragraphs sit in groups that skip layout and paint while off the screen (content-visibility).
// A group rather than each paragraph: the browser checks every such element for visibility on
// every frame, and hundreds of them cost more than laying a few dozen paragraphs out.
const GROUP = 25;

/**
 * Scrolls the list alone so that `element` sits in its vertical centre. The element's own
 * scrollIntoView would scroll every box around the list as well, the panel and the page among
 * them, which moved the header and the first paragraph's speaker line up out of view.
 */
function center_in_list(list: HTMLElement, element: HTMLElement, smooth: boolean): void {
  const view = list.getBoundingClientRect();
  const box = element.getBoundingClientRect();
  const top = Math.max(0, list.scrollTop + box.top - view.top - (view.height - box.height) / 2);
  if (smooth && typeof list.scrollTo === "function") list.scrollTo({ top, behavior: "smooth" });
  else list.scrollTop = top;
}

/** The paragraphs as drawn and their find matches. */
interface ShownList {
  paragraphs: readonly TranscriptParagraph[];
  ranges: Map<number, MatchRange[]>;
}

/** What a paragraph shows: its text and the find matches in it. */
interface Shown {
  text: string;
  ranges: readonly MatchRange[];
}

interface BlockProps {
  index: number;
  paragraph: TranscriptParagraph;
  hours: boolean;
  /** The label when it is shown (a new voice), else null. */
  label: string | null;
  color: string | undefined;
  continues: boolean;
  isCurrent: boolean;
  ranges: readonly MatchRange[];
  edit: ParagraphEdit<Shown> | undefined;
  /** Typed text of the paragraph not stored yet: being saved, or its save failed. */
  status: DraftStatus;
  labels: BlockLabels;
}

type DraftStatus = "saving" | "unsaved" | null;

interface BlockLabels {
  play: string;
  rename: (label: string) => string;
  saving: string;
  unsaved: string;
  saveAgain: string;
}

// One component and no hooks per paragraph: a long transcript draws hundreds of them, and each
// fiber and hook is paid for on every one. The list handles their clicks, focus and keys.
const ParagraphBlock = memo(function ParagraphBlock({
  index,
  paragraph,
  hours,
  label,
  color,
  continues,
  isCurrent,
  ranges,
  edit,
  status,
  labels,
}: BlockProps) {
  const clock = format_clock(paragraph.start_ms, hours);
  const shown = edit?.frozen ?? null;
  const saving = edit?.saving === true;
  // The label and the clock sit on the paragraph's own first line (no row element of their own):
  // each element costs style and layout. The buttons are in no form, so they go without a type
  // attribute.
  return (
    <div
      data-paragraph={index}
      data-current={isCurrent ? "" : undefined}
      className={`relative rounded-md py-1.5 pl-3 pr-2 text-xs ${continues || index === 0 ? "" : "mt-3"} ${
        isCurrent ? "bg-blue-50 shadow-[inset_3px_0_0_rgb(var(--color-blue-500))]" : ""
      }`}
    >
      {label !== null && (
        <button
          data-rename=""
          style={color ? { color } : undefined}
          className="mr-2 rounded font-medium hover:underline"
          aria-label={labels.rename(label)}
        >
          {label}
        </button>
      )}
      <button
        title={labels.play}
        aria-label={`${labels.play} ${clock}`}
        className="rounded tabular-nums text-gray-500 hover:text-blue-600"
      >
        {clock}
      </button>
      {/* Typed text that is not stored stays marked until it is, with its retry beside the mark. */}
      {status === "saving" && (
        <span data-saving="" className="ml-2 text-gray-500">
          {labels.saving}
        </span>
      )}
      {status === "unsaved" && (
        <>
          <span data-unsaved="" className="ml-2 font-medium text-red-700">
            {labels.unsaved}
          </span>
          <button
            data-save-again=""
            aria-label={`${labels.saveAgain} ${clock}`}
            className="ml-2 rounded font-medium text-blue-600 underline hover:text-blue-700"
          >
            {labels.saveAgain}
          </button>
        </>
      )}
      <p
        key={edit?.generation ?? 0}
        {...{ [GROUP_INDEX_ATTRIBUTE]: index }}
        contentEditable={saving ? false : "plaintext-only"}
        suppressContentEditableWarning
        // An editable element is focusable and not read-only by itself, and it takes the list's
        // spell checking: saying so again costs attributes on each paragraph.
        aria-readonly={saving ? true : undefined}
        // When the browser brings the text into view (focus, the caret) its head line comes along.
        className={`mt-0.5 scroll-mt-12 whitespace-pre-wrap break-words rounded px-1 text-[15px] leading-7 text-gray-900 outline-none focus:bg-blue-50/60 focus:outline focus:outline-2 focus:outline-blue-600 ${
          status === "unsaved" ? "bg-red-50 underline decoration-red-400 decoration-dashed underline-offset-4" : ""
        }`}
      >
        {shown === null ? highlighted_content(paragraph.text, ranges) : highlighted_content(shown.text, shown.ranges)}
      </p>
    </div>
  );
});

interface ParagraphGroupProps {
  paragraphs: readonly TranscriptParagraph[];
  /** The group's paragraphs are `paragraphs[start..end)`. */
  start: number;
  end: number;
  hours: boolean;
  numberLabel: NumberLabel;
  colors: Map<string, string>;
  /** The playing paragraph when it is in this group, else null. */
  current: number | null;
  ranges: Map<number, MatchRange[]>;
  edits: ReadonlyMap<string, ParagraphEdit<Shown>>;
  statuses: ReadonlyMap<number, DraftStatus>;
  labels: BlockLabels;
}

// A group redraws only when something of its own changed: a new slice draws only new groups, and
// playback moving on redraws the one or two groups it leaves and enters.
const ParagraphGroup = memo(function ParagraphGroup({
  paragraphs,
  start,
  end,
  hours,
  numberLabel,
  colors,
  current,
  ranges,
  edits,
  statuses,
  labels,
}: ParagraphGroupProps) {
  const blocks = [];
  for (let i = start; i < end; i += 1) {
    const p = paragraphs[i];
    const continues = i > 0 && same_voice(p, paragraphs[i - 1]);
    const label = p.speaker !== null && !continues ? speaker_label(p, numberLabel) : null;
    const key = p.sourceSegmentIds[0];
    blocks.push(
      <ParagraphBlock
        key={key}
        index={i}
        paragraph={p}
        hours={hours}
        label={label}
        color={label === null ? undefined : colors.get(label)}
        continues={continues}
        isCurrent={i === current}
        ranges={ranges.get(i) ?? NO_RANGES}
        edit={edits.get(key)}
        status={edits.get(key)?.saving === true ? "saving" : (statuses.get(i) ?? null)}
        labels={labels}
      />,
    );
  }
  // Until a group was drawn once, its height is a guess of about 72 px a paragraph.
  return <div className="[contain-intrinsic-size:auto_1800px] [content-visibility:auto]">{blocks}</div>;
});

type ParagraphListProps = Omit<ParagraphGroupProps, "start" | "end"> & {
  drawn: number;
  /** Told after each commit of a new count: how many are shown and how long their render took. */
  onShown: (shown: number, ms: number) => void;
};

// Its own component so that the panel's other state (the find bar, a rename, an export) never
// walks the paragraphs again.
const ParagraphList = memo(function ParagraphList({ drawn, current, onShown, ...shared }: ParagraphListProps) {
  const shown = Math.min(drawn, shared.paragraphs.length);
  const began = useRef(0);
  began.current = performance.now();
  useLayoutEffect(() => onShown(shown, performance.now() - began.current), [shown, onShown]);
  const groups = [];
  for (let start = 0; start < shown; start += GROUP) {
    const end = Math.min(start + GROUP, shown);
    const mine = current !== null && current >= start && current < end ? current : null;
    groups.push(<ParagraphGroup key={start} {...shared} start={start} end={end} current={mine} />);
  }
  return groups;
});

// The screen around it redraws as the AI panel's state answers; the transcript has nothing to redraw then.
export const TranscriptPanel = memo(function TranscriptPanel({
  record,
  onSegmentTextsChange,
  onSpeakerNameChange,
  onClose,
}: TranscriptPanelProps) {
  const { t } = useTranslation("history");
  const inShell = current_host().hasBackend;
  const segments = record.segments;
  const paragraphs = useMemo(() => build_export_paragraphs(segments), [segments]);
  const numberLabel = useMemo(() => cached_number_label((n) => t("speakerNumber", { number: n })), [t]);
  const colors = useMemo(() => speaker_color_map(segments, numberLabel), [segments, numberLabel]);
  const hours = shows_hours(paragraphs);

  const state = useRef({ paragraphs, segments, onSegmentTextsChange });
  state.current = { paragraphs, segments, onSegmentTextsChange };
  const player = useRef<SourcePlayerHandle>(null);
  const list = useRef<HTMLDivElement>(null);
  const title = useRef<HTMLHeadingElement>(null);
  const findToggle = useRef<HTMLButtonElement>(null);
  // The screen's loading title goes when the transcript comes: its file name takes the focus.
  useEffect(() => {
    focus_if_lost(title.current);
  }, []);
  const [following, setFollowing] = useState(true);
  const [renaming, setRenaming] = useState<SpeakerRenameTarget | null>(null);
  const [exporting, setExporting] = useState(false);
  // The playing paragraph, not the playing time: the time moves several times a second, the
  // paragraph seldom, and only a new paragraph redraws the view.
  const playbackMs = useRef<number | null>(null);
  const [current, setCurrent] = useState<number | null>(null);
  const onTime = useCallback((ms: number) => {
    playbackMs.current = ms;
    setCurrent(paragraph_at_time(state.current.paragraphs, ms));
  }, []);
  useEffect(() => {
    if (playbackMs.current !== null) setCurrent(paragraph_at_time(paragraphs, playbackMs.current));
  }, [paragraphs]);
  const [drawn, setDrawn] = useState(FIRST_SLICE);
  const allDrawn = drawn >= paragraphs.length;
  const sliceSize = useRef(SLICE);
  const shownBefore = useRef(0);
  const onShown = useCallback((shown: number, ms: number) => {
    const added = shown - shownBefore.current;
    const first = shownBefore.current === 0;
    shownBefore.current = shown;
    // The first slice carries the drawing of the whole screen: it tells nothing of a paragraph's cost.
    if (first || added < GROUP || ms <= 0) return;
    sliceSize.current = Math.min(MAX_SLICE, Math.max(MIN_SLICE, Math.floor((added * SLICE_BUDGET_MS) / ms)));
  }, []);
  useEffect(() => {
    if (allDrawn) return;
    const remaining = paragraphs.length - drawn;
    const slice = Math.ceil(remaining / Math.ceil(remaining / sliceSize.current) / GROUP) * GROUP;
    const next = setTimeout(() => setDrawn(drawn + slice), 0);
    return () => clearTimeout(next);
  }, [drawn, allDrawn, paragraphs.length]);

  // Follow the playing paragraph while it is not wholly visible.
  useEffect(() => {
    if (!following || current === null || !list.current) return;
    const block = list.current.querySelector<HTMLElement>(`[data-paragraph="${current}"]`);
    if (!block) return;
    const view = list.current.getBoundingClientRect();
    const box = block.getBoundingClientRect();
    if (box.top < view.top || box.bottom > view.bottom) center_in_list(list.current, block, true);
  }, [current, following, allDrawn]);

  const labels = useMemo<BlockLabels>(() => {
    const renameLabels = new Map<string, string>();
    return {
      play: t("playFromHere"),
      saving: t("savingChanges"),
      unsaved: t("unsaved"),
      saveAgain: t("saveAgain"),
      rename: (label) => {
        let text = renameLabels.get(label);
        if (text === undefined) {
          text = t("renameSpeakerLabel", { name: label });
          renameLabels.set(label, text);
        }
        return text;
      },
    };
  }, [t]);

  // Typed text not stored yet, kept for the session: find works on the paragraphs as shown, so
  // it is found, marked and replaced where the user sees it.
  const taskId = record.task_id;
  const drafts = useTranscriptDrafts((s) => s.byTask.get(taskId) ?? NO_DRAFTS);
  const unsaved = useTranscriptDrafts((s) => s.unsaved);
  const {
    shown: shownParagraphs,
    placed,
    stored: storedDrafts,
  } = useMemo(() => with_drafts(paragraphs, drafts), [paragraphs, drafts]);
  const keeper = useMemo(() => draft_keeper(taskId), [taskId]);
  const shownState = useRef({ placed, drafts, shownParagraphs });
  shownState.current = { placed, drafts, shownParagraphs };
  // A draft the store holds now (its save answered late, or the same text was saved since) is
  // no longer a draft.
  useEffect(() => drop_drafts(taskId, storedDrafts), [taskId, storedDrafts]);
  // Per paragraph showing typed text: still on its way to the store, or its save failed.
  const statuses = useMemo(() => {
    const map = new Map<number, DraftStatus>();
    for (const [g, keys] of placed) {
      map.set(g, keys.some((key) => unsaved.has(drafts.get(key)!)) ? "unsaved" : "saving");
    }
    return map;
  }, [placed, drafts, unsaved]);

  // No typing while a replace is saved: a change typed then would be measured against the text
  // before the replace, and saving it would undo the replacements.
  const replacing = useRef(false);

  // What the list last committed, which is what a paragraph shows when the user focuses it.
  const committed = useRef<ShownList | null>(null);
  const editing = useParagraphEditing<Shown>({
    keyOf: (index) => state.current.paragraphs[index]?.sourceSegmentIds[0],
    textOf: (index) => state.current.paragraphs[index].text,
    idsOf: (index) => state.current.paragraphs[index].sourceSegmentIds,
    shownOf: (index) => {
      const shown = committed.current;
      return {
        text: shown?.paragraphs[index]?.text ?? state.current.paragraphs[index].text,
        ranges: shown?.ranges.get(index) ?? NO_RANGES,
      };
    },
    shownTextOf: (index) => shownState.current.shownParagraphs[index].text,
    draftsIn: (index) => shownState.current.placed.get(index) ?? [],
    drafts: keeper,
    held: () => replacing.current,
    save: async (index, next) => {
      const { paragraphs: ps, segments: ss, onSegmentTextsChange: change } = state.current;
      const r = text_edit_range(ps[index].text, next);
      if (r === null) return;
      await change(map_range_edits_to_segments(ss, ps, [{ groupIndex: index, start: r.start, end: r.end }], r.text));
    },
  });

  const find = useFindReplace(segments, paragraphs, onSegmentTextsChange, {
    shown: shownParagraphs,
    savedWith: (groups) => {
      const { placed: where, drafts: all } = shownState.current;
      const done = groups.flatMap((g) => (where.get(g) ?? []).map((key) => all.get(key)!));
      return () => drop_drafts(taskId, done);
    },
  });
  const { current: currentMatch, matches } = find;
  // Closing the bar takes its field away: the focus goes back to what opened it (a paragraph the
  // user was editing, the toggle) rather than to the page body.
  const findOpener = useRef<HTMLElement | null>(null);
  const { openFind: openFindBar, open: findOpen } = find;
  const openFind = useCallback(() => {
    const active = document.activeElement;
    if (!findOpen) findOpener.current = active instanceof HTMLElement && active !== document.body ? active : null;
    openFindBar();
  }, [openFindBar, findOpen]);
  useFindShortcut(openFind);
  const findWasOpen = useRef(false);
  useEffect(() => {
    if (findWasOpen.current && !findOpen) {
      const opener = findOpener.current;
      findOpener.current = null;
      if (!focus_if_lost(opener?.isConnected ? opener : null)) focus_if_lost(findToggle.current);
    }
    findWasOpen.current = findOpen;
  }, [findOpen]);

  const rangesByParagraph = useMemo(() => {
    const map = new Map<number, MatchRange[]>();
    matches.forEach((m, i) => {
      const list = map.get(m.groupIndex) ?? [];
      list.push({ start: m.start, end: m.end, current: i === currentMatch });
      map.set(m.groupIndex, list);
    });
    return map;
  }, [matches, currentMatch]);
  // Marks follow the query in an interruptible render: the counter answers at once, and marking
  // every paragraph of a long transcript never blocks typing.
  const shownRanges = useDeferredValue(rangesByParagraph);

  useLayoutEffect(() => {
    committed.current = { paragraphs: shownParagraphs, ranges: shownRanges };
  }, [shownParagraphs, shownRanges]);

  replacing.current = find.busy;
  useEffect(() => {
    const element = list.current;
    if (!element) return;
    const refuse = (event: Event) => {
      if (replacing.current) event.preventDefault();
    };
    element.addEventListener("beforeinput", refuse);
    return () => element.removeEventListener("beforeinput", refuse);
  }, []);

  // The paragraphs' buttons, through one handler on the list.
  const onListClick = (event: MouseEvent<HTMLElement>) => {
    const button = (event.target as Element).closest<HTMLElement>("button");
    const block = button?.closest<HTMLElement>("[data-paragraph]");
    if (!button || !block || !event.currentTarget.contains(block)) return;
    const index = Number(block.dataset.paragraph);
    const paragraph = state.current.paragraphs[index];
    if (paragraph === undefined) return;
    // The clock is the paragraph's button without a mark.
    if (button.dataset.saveAgain !== undefined) {
      editing.retry(index);
    } else if (button.dataset.rename === undefined) {
      setFollowing(true);
      player.current?.playFrom(paragraph.start_ms);
    } else {
      setFollowing(false);
      setRenaming({
        segmentIds: speaker_run_segment_ids(state.current.paragraphs, index),
        label: speaker_label(paragraph, numberLabel),
        anchor: button,
      });
    }
  };

  // Keep the current match in view.
  useEffect(() => {
    if (currentMatch === null || !list.current) return;
    const mark = list.current.querySelector<HTMLElement>("mark[data-current-match]");
    if (mark) center_in_list(list.current, mark, false);
  }, [currentMatch, shownRanges, allDrawn]);

  const copy = async () => {
    try {
      await copy_text_to_clipboard(copy_transcript_text(paragraphs, numberLabel));
      track_ui_event("result_copy", {});
      toast.success(t("copied"));
    } catch {
      toast.error(t("copyFailed"));
    }
  };

  const runExport = async (format: ExportFormat) => {
    if (exporting || !inShell) return;
    setExporting(true);
    try {
      // What the store holds once the changes still on their way have reached it: an export
      // started right after an edit holds the edit.
      const stored = await after_changes(taskId, () => call_command("get_transcription_result", { taskId })).catch(
        (failure: unknown) => {
          toast.error(command_error_text(failure));
          return null;
        },
      );
      if (stored !== null) await export_transcript_file(stored, format);
    } finally {
      setExporting(false);
    }
  };

  const toolButton =
    "inline-flex h-8 w-8 items-center justify-center rounded-md text-gray-600 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-40 aria-pressed:bg-gray-200";
  const stopFollowing = () => setFollowing(false);

  return (
    <section
      aria-label={t("originalTranscript")}
      // Clipped, not hidden: a hidden overflow is still a scroll box that focusing or scrolling
      // something inside can move, shifting the header and the first lines out of view.
      className="flex min-h-0 min-w-0 flex-1 flex-col overflow-clip rounded-xl border border-gray-200 bg-surface"
    >
      <header className="flex min-h-10 items-center gap-2 border-b border-gray-200 bg-gray-50 px-3">
        <h2
          ref={title}
          tabIndex={-1}
          className="min-w-0 flex-1 truncate text-sm font-medium text-gray-900 outline-none"
          title={record.file_name}
        >
          {record.file_name}
        </h2>
        <button
          type="button"
          className={toolButton}
          title={t("find")}
          aria-label={t("find")}
          ref={findToggle}
          aria-pressed={find.open}
          disabled={paragraphs.length === 0}
          onClick={() => (find.open ? find.close() : openFind())}
        >
          <Search size={16} />
        </button>
        <button
          type="button"
          className={toolButton}
          title={t("copy")}
          aria-label={t("copy")}
          disabled={paragraphs.length === 0 || !inShell}
          onClick={() => void copy()}
        >
          <Copy size={16} />
        </button>
        <ExportFormatMenu
          iconOnly
          label={t("export")}
          status={exporting ? "exporting" : "idle"}
          disabled={paragraphs.length === 0 || !inShell}
          onExport={(format) => void runExport(format)}
        />
        <button type="button" className={toolButton} title={t("close")} aria-label={t("close")} onClick={onClose}>
          <X size={16} />
        </button>
      </header>
      <SourcePlayer
        ref={player}
        taskId={record.task_id}
        filePath={record.file_path}
        onTime={onTime}
        trailing={
          !following && current !== null ? (
            <button
              type="button"
              onClick={() => setFollowing(true)}
              title={t("followPlayback")}
              className="h-7 max-w-full truncate rounded-md px-2 text-xs text-blue-600 hover:bg-blue-50"
            >
              {t("followPlayback")}
            </button>
          ) : null
        }
      />
      {/* The find bar takes its own room above the list: floating over it, it hid the first
          paragraph of a narrow column. */}
      <div className="relative flex min-h-0 flex-1 flex-col" onFocusCapture={stopFollowing}>
        {find.open && <FindReplaceBar controller={find} />}
        {/* The room at the bottom lets the last lines scroll clear of the floating generate
            control (40 px up, a 40-px button and its options button above it). */}
        <div
          ref={list}
          data-transcript-list
          data-all-drawn={allDrawn ? "" : undefined}
          spellCheck={false}
          className="min-h-0 flex-1 select-text overflow-y-auto px-5 pb-32 pt-5"
          onClick={onListClick}
          onFocus={editing.onFocus}
          onBlur={editing.onBlur}
          onKeyDown={editing.onKeyDown}
          onWheel={stopFollowing}
          onTouchMove={stopFollowing}
          onPointerDown={(e) => {
            if (e.target === e.currentTarget) stopFollowing();
          }}
        >
          {paragraphs.length === 0 ? (
            <p className="text-sm text-gray-500">{t("noContent")}</p>
          ) : (
            <ParagraphList
              paragraphs={shownParagraphs}
              drawn={drawn}
              onShown={onShown}
              hours={hours}
              numberLabel={numberLabel}
              colors={colors}
              current={current}
              ranges={shownRanges}
              edits={editing.edits}
              statuses={statuses}
              labels={labels}
            />
          )}
        </div>
      </div>
      {renaming && (
        <SpeakerRenamePopover
          key={renaming.segmentIds[0]}
          target={renaming}
          onRename={onSpeakerNameChange}
          onClose={() => setRenaming(null)}
        />
      )}
    </section>
  );
});
