import i18next from "i18next";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { command_error_text } from "../../bridge/errors";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { count_matches, find_matches, selection_offsets, type FindMatch } from "./find";
import type { ParagraphSegment, TranscriptParagraph } from "./paragraphs";
import { map_shown_range_edits, type SegmentTextEdit, type TextRange } from "./segmentEdits";

export type SegmentTextsChange = (edits: SegmentTextEdit[]) => Promise<void>;

export interface FindReplaceController {
  open: boolean;
  query: string;
  replacement: string;
  replaceOpen: boolean;
  busy: boolean;
  matches: FindMatch[];
  /** Index of the current match, null without matches. */
  current: number | null;
  canReplace: boolean;
  /** Bumped on every opening, so the bar selects its field again. */
  openCount: number;
  openFind: () => void;
  close: () => void;
  setQuery: (query: string) => void;
  setReplacement: (replacement: string) => void;
  toggleReplace: () => void;
  next: () => void;
  previous: () => void;
  replace: () => Promise<void>;
  replaceAll: () => Promise<void>;
}

/** The first match after the selection's start, counted in paragraph order. */
function first_match_after(matches: readonly FindMatch[], selection: FindMatch | null): number {
  if (selection === null) return 0;
  const index = matches.findIndex(
    (m) => m.groupIndex > selection.groupIndex || (m.groupIndex === selection.groupIndex && m.end > selection.start),
  );
  return index < 0 ? 0 : index;
}

/** Paragraphs that show typed text not stored yet: find works on what is shown. */
export interface ShownDrafts {
  /** The paragraphs as shown, index for index with the stored ones. */
  shown: readonly TranscriptParagraph[];
  /**
   * A replace is to save the typed text of these paragraphs with its changes: answers what to call
   * once it did. Asked before the replace is sent, as later the drafts may be others.
   */
  savedWith: (groups: readonly number[]) => () => void;
}

export function useFindReplace(
  segments: readonly ParagraphSegment[],
  paragraphs: readonly TranscriptParagraph[],
  onSegmentTextsChange: SegmentTextsChange,
  drafts?: ShownDrafts,
): FindReplaceController {
  const [open, setOpen] = useState(false);
  const [query, setQueryState] = useState("");
  const [replacement, setReplacement] = useState("");
  const [replaceOpen, setReplaceOpen] = useState(false);
  const [counter, setCounter] = useState(0);
  const [busy, setBusy] = useState(false);
  const [openCount, setOpenCount] = useState(0);
  const busyRef = useRef(false);

  const shown = drafts?.shown ?? paragraphs;
  const matches = useMemo(() => (open ? find_matches(shown, query) : []), [open, shown, query]);
  const current = matches.length > 0 ? counter % matches.length : null;
  const canReplace = matches.length > 0 && !busy && current_host().hasBackend;

  const openFind = useCallback(() => {
    const selection = window.getSelection();
    const selected = selection?.toString().trim() ?? "";
    if (selected !== "" && !selected.includes("\n")) {
      setQueryState(selected);
      setCounter(first_match_after(find_matches(shown, selected), selection_offsets(selection ?? null)));
    }
    setOpen(true);
    setOpenCount((n) => n + 1);
  }, [shown]);

  const run = async (ranges: TextRange[], nextCounter: number) => {
    if (!canReplace || busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const { edits, typed } = map_shown_range_edits(segments, paragraphs, shown, ranges, replacement);
      const saved = typed.length > 0 ? drafts?.savedWith(typed) : undefined;
      await onSegmentTextsChange(edits);
      saved?.();
      setCounter(nextCounter);
      if (ranges.length > 1) toast.success(i18next.t("history:replacedCount", { count: ranges.length }));
    } catch (failure) {
      toast.error(command_error_text(failure));
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  return {
    open,
    query,
    replacement,
    replaceOpen,
    busy,
    matches,
    current,
    canReplace,
    openCount,
    openFind,
    close: () => setOpen(false),
    setQuery: (text) => {
      setQueryState(text);
      setCounter(0);
    },
    setReplacement,
    toggleReplace: () => setReplaceOpen((v) => !v),
    next: () => {
      if (current !== null) setCounter((current + 1) % matches.length);
    },
    previous: () => {
      if (current !== null) setCounter((current - 1 + matches.length) % matches.length);
    },
    // The next match is the one that followed the replaced one, past matches the replacement made.
    replace: () =>
      current === null ? Promise.resolve() : run([matches[current]], current + count_matches(replacement, query)),
    replaceAll: () => run(matches, 0),
  };
}

/** Ctrl+F / Cmd+F anywhere in the window opens find instead of the web view's own. */
export function useFindShortcut(openFind: () => void): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      if (event.key.toLowerCase() !== "f") return;
      event.preventDefault();
      openFind();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [openFind]);
}
