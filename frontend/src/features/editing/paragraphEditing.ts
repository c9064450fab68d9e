import { useCallback, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import { command_error_text } from "../../bridge/errors";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { GROUP_INDEX_ATTRIBUTE } from "./find";
import { text_edit_range } from "./segmentEdits";

/**
 * Typed text that is not in the store: being saved, or kept after a failed save for another try.
 * `base` is the stored text it was typed over.
 */
export interface Draft {
  base: string;
  text: string;
}

/**
 * What a draft shows over the stored text `stored`. When the stored text changed under the draft
 * (paragraphs merged again around it), the typed change is carried over the stored change it does
 * not touch; null when the two touch, and the stored text is shown.
 */
export function draft_over(draft: Draft, stored: string): string | null {
  if (stored === draft.base) return draft.text;
  const typed = text_edit_range(draft.base, draft.text);
  const changed = text_edit_range(draft.base, stored);
  if (typed === null || changed === null) return null;
  if (typed.end <= changed.start && typed.start < changed.start) {
    return stored.slice(0, typed.start) + typed.text + stored.slice(typed.end);
  }
  if (changed.end <= typed.start && changed.start < typed.start) {
    const shift = stored.length - draft.base.length;
    return stored.slice(0, typed.start + shift) + typed.text + stored.slice(typed.end + shift);
  }
  return null;
}

/**
 * A draft typed in a paragraph of a transcript. `ids` are the segments of that paragraph then: the
 * paragraphs are built again from the segments after every change, and the draft is drawn where
 * its segments are now, also when its paragraph merged with a neighbour.
 */
export interface ParagraphDraft extends Draft {
  ids: readonly string[];
}

/**
 * Where the drafts of a transcript are kept. They outlive the screen: a save may answer after the
 * user left, and a draft is there again when the user comes back.
 */
export interface DraftKeeper {
  /** The draft typed in the paragraph keyed `key` (null: none) takes the place of `replaced`. */
  keep: (key: string, draft: ParagraphDraft | null, replaced: readonly string[]) => void;
  /** The save of `draft` stored it. */
  stored: (draft: ParagraphDraft) => void;
  /** The save of `draft` failed: it stays, marked as not saved, until a save stores it. */
  failed: (draft: ParagraphDraft) => void;
}

/**
 * The edit state of one paragraph of a long list, kept only for paragraphs the user touched: a
 * list of hundreds of paragraphs draws each with no state of its own.
 */
export interface ParagraphEdit<Shown> {
  /** Keys the paragraph's text element: a new generation redraws the text from the inputs. */
  generation: number;
  saving: boolean;
  /**
   * What the paragraph showed when it was focused. While it has the focus the browser owns the
   * text nodes, so the paragraph keeps drawing this rather than the current inputs, and React
   * never touches those nodes. Leaving it redraws it.
   */
  frozen: Shown | null;
}

export interface ParagraphEditingOptions<Shown> {
  /** The key that follows a paragraph when the list is rebuilt around it. */
  keyOf: (index: number) => string | undefined;
  /** The saved text of the paragraph; an edit is compared with it. */
  textOf: (index: number) => string;
  /** The paragraph's segments. */
  idsOf: (index: number) => readonly string[];
  /** What the paragraph shows right now. */
  shownOf: (index: number) => Shown;
  /** The paragraph's text as shown, its drafts drawn in: what a retry saves. */
  shownTextOf: (index: number) => string;
  /** The keys of the drafts the paragraph shows (see `with_drafts`). */
  draftsIn: (index: number) => readonly string[];
  drafts: DraftKeeper;
  /**
   * While true, leaving a paragraph saves nothing: a replace is on its way, which saves what the
   * paragraph shows (no typing is taken meanwhile).
   */
  held: () => boolean;
  /** Completes when the save succeeded; a rejection keeps the typed text for another try. */
  save: (index: number, next: string) => Promise<void>;
}

export interface ParagraphEditing<Shown> {
  edits: ReadonlyMap<string, ParagraphEdit<Shown>>;
  /** Handlers for the element holding the paragraphs: focus, blur and keys bubble up to them. */
  onFocus: (event: FocusEvent<HTMLElement>) => void;
  onBlur: (event: FocusEvent<HTMLElement>) => void;
  onKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
  /** Saves again what the paragraph shows (its drafts that were not saved). */
  retry: (index: number) => void;
}

/**
 * The text of a paragraph edited in place, with the line breaks it shows. An editable element the
 * user emptied keeps a line break element so that its line stays visible; it stands for no text.
 */
export function read_plain_text(element: HTMLElement): string {
  // innerText keeps the line breaks the browser shows; jsdom only has textContent.
  const text = typeof element.innerText === "string" ? element.innerText : (element.textContent ?? "");
  return element.lastChild?.nodeName === "BR" && text.endsWith("\n") ? text.slice(0, -1) : text;
}

/**
 * Enter leaves the paragraph being edited; Escape leaves it too and marks the change to be
 * dropped. Keys that finish an input method's composition are the method's own.
 */
export function leave_on_enter_or_escape(
  event: KeyboardEvent<HTMLElement>,
  element: HTMLElement,
  cancelMark: { current: boolean },
): void {
  if (event.nativeEvent.isComposing) return;
  if (event.key !== "Enter" && event.key !== "Escape") return;
  if (event.key === "Escape") cancelMark.current = true;
  event.preventDefault();
  event.stopPropagation();
  element.blur();
}

/** How a paragraph that is left is to be drawn. */
export interface LeavingTrack {
  /** Left: drawn again from its inputs, showing `draft` (being saved) or, when null, the stored text. */
  left: (draft: Draft | null) => void;
  /** The save of `draft` ended: saved, the stored text is shown; failed, the draft stays for another try. */
  ended: (draft: Draft, saved: boolean) => void;
}

/**
 * Leaving a paragraph edited in place with the text `next` (or saving its kept draft again): a
 * dropped or unchanged edit, or one made without a back end, is thrown away; a change becomes a
 * draft, which is saved. The draft is drawn by the page (not left in the browser's text nodes) so
 * that what the paragraph shows keeps following the find marks and the changes of the stored
 * text; a failed save keeps it for another try.
 */
export async function save_typed(
  next: string,
  stored: string,
  cancelMark: { current: boolean },
  save: (next: string) => Promise<void>,
  track: LeavingTrack,
): Promise<void> {
  if (cancelMark.current || next === stored || !current_host().hasBackend) {
    cancelMark.current = false;
    track.left(null);
    return;
  }
  const draft = { base: stored, text: next };
  track.left(draft);
  try {
    await save(next);
    track.ended(draft, true);
  } catch (failure) {
    toast.error(command_error_text(failure));
    track.ended(draft, false);
  }
}

function paragraph_of(target: EventTarget): { element: HTMLElement; index: number } | null {
  if (!(target instanceof HTMLElement) || !target.hasAttribute(GROUP_INDEX_ATTRIBUTE)) return null;
  const index = Number(target.getAttribute(GROUP_INDEX_ATTRIBUTE));
  return Number.isInteger(index) ? { element: target, index } : null;
}

const NO_EDITS: ReadonlyMap<string, never> = new Map<string, never>();

/**
 * Paragraphs edited in place as plain text, with one set of handlers for the whole list. Leaving
 * a paragraph saves a change; Enter leaves it, Escape leaves it and drops the change.
 */
export function useParagraphEditing<Shown>(options: ParagraphEditingOptions<Shown>): ParagraphEditing<Shown> {
  const [edits, setEdits] = useState<ReadonlyMap<string, ParagraphEdit<Shown>>>(NO_EDITS);
  const latest = useRef(options);
  latest.current = options;
  const cancelMark = useRef(false);
  // Generations only grow, so a redrawn paragraph never gets a key it had before.
  const generations = useRef(0);

  const update = useCallback(
    (key: string, change: (edit: ParagraphEdit<Shown>) => ParagraphEdit<Shown>) =>
      setEdits((all) => {
        const before = all.get(key) ?? { generation: 0, saving: false, frozen: null };
        const after = change(before);
        return after === before ? all : new Map(all).set(key, after);
      }),
    [],
  );

  const onFocus = useCallback(
    (event: FocusEvent<HTMLElement>) => {
      const target = paragraph_of(event.target);
      if (target === null) return;
      const key = latest.current.keyOf(target.index);
      if (key === undefined) return;
      const shown = latest.current.shownOf(target.index);
      update(key, (edit) => (edit.frozen !== null ? edit : { ...edit, frozen: shown }));
    },
    [update],
  );

  // Saves the text `next` of the paragraph at `index`: it becomes the paragraph's draft, drawn by
  // the page until stored, and marked as not saved when its save fails.
  const saveParagraph = useCallback(
    async (index: number, readNext: () => string) => {
      const { keyOf, textOf, idsOf, draftsIn, drafts, held, save } = latest.current;
      const key = keyOf(index);
      if (key === undefined) return;
      const redraw = (saving: boolean) => {
        generations.current += 1;
        const generation = generations.current;
        update(key, () => ({ generation, saving, frozen: null }));
      };
      if (held()) {
        cancelMark.current = false;
        redraw(false);
        return;
      }
      const ids = idsOf(index);
      const replaced = draftsIn(index);
      // The draft as kept: the one whose save is waited for below.
      let kept: ParagraphDraft | null = null;
      await save_typed(readNext(), textOf(index), cancelMark, (next) => save(index, next), {
        // What the paragraph showed, drafts of merged paragraphs included, is in the new draft or
        // was dropped with it.
        left: (draft) => {
          kept = draft === null ? null : { ...draft, ids };
          drafts.keep(key, kept, replaced);
          redraw(draft !== null);
        },
        // A replace may have saved the draft meanwhile (and dropped it): that stays so.
        ended: (_draft, saved) => {
          update(key, (edit) => ({ ...edit, saving: false }));
          if (kept === null) return;
          if (saved) drafts.stored(kept);
          else drafts.failed(kept);
        },
      });
    },
    [update],
  );

  const onBlur = useCallback(
    (event: FocusEvent<HTMLElement>) => {
      const target = paragraph_of(event.target);
      if (target === null) return;
      const { element } = target;
      void saveParagraph(target.index, () => read_plain_text(element));
    },
    [saveParagraph],
  );

  const retry = useCallback(
    (index: number) => void saveParagraph(index, () => latest.current.shownTextOf(index)),
    [saveParagraph],
  );

  const onKeyDown = useCallback((event: KeyboardEvent<HTMLElement>) => {
    const target = paragraph_of(event.target);
    if (target !== null) leave_on_enter_or_escape(event, target.element, cancelMark);
  }, []);

  return { edits, onFocus, onBlur, onKeyDown, retry };
}

/** The paragraphs as shown, and the drafts each shows. */
export interface ShownParagraphs<P> {
  /** Index for index with the stored paragraphs; the same list when no draft is shown. */
  shown: readonly P[];
  /** The keys of the drafts drawn in each paragraph that shows any. */
  placed: ReadonlyMap<number, readonly string[]>;
  /**
   * Drafts that show nothing but the stored text: the store has them (a save that answered late,
   * or another save of the same text).
   */
  stored: readonly ParagraphDraft[];
}

const NOTHING_PLACED: ReadonlyMap<number, readonly string[]> = new Map();

/**
 * The text `text` with `draft` drawn over its segments, which begin at `start`: in place of the
 * text it was typed over when that is still there (its paragraph may have merged with others
 * since), else carried over the stored change (see `draft_over`); null when the two touch.
 */
function place_draft(draft: Draft, text: string, start: number): string | null {
  // The rest of the paragraph reads as typed: the store has the draft (its save answered, and the
  // paragraph was built again before the draft was let go). Drawn over it again, an appended text
  // would show twice.
  if (text.length - start === draft.text.length && text.endsWith(draft.text)) return text;
  if (text.startsWith(draft.base, start)) {
    return text.slice(0, start) + draft.text + text.slice(start + draft.base.length);
  }
  const over = draft_over(draft, text.slice(start));
  return over === null ? null : text.slice(0, start) + over;
}

/**
 * The paragraphs as they are shown: a draft is drawn in the paragraph that now holds the first of
 * its segments, where that segment begins.
 */
export function with_drafts<
  P extends { text: string; sourceSegmentIds: readonly string[]; segmentStarts: readonly number[] },
>(paragraphs: readonly P[], drafts: ReadonlyMap<string, ParagraphDraft>): ShownParagraphs<P> {
  if (drafts.size === 0) return { shown: paragraphs, placed: NOTHING_PLACED, stored: [] };
  const keyOfSegment = new Map<string, string>();
  for (const [key, draft] of drafts) for (const id of draft.ids) if (!keyOfSegment.has(id)) keyOfSegment.set(id, key);
  // Per paragraph, the drafts found in it with the position of their first segment.
  const found = new Map<number, { key: string; k: number }[]>();
  const seen = new Set<string>();
  paragraphs.forEach((p, g) =>
    p.sourceSegmentIds.forEach((id, k) => {
      const key = keyOfSegment.get(id);
      if (key === undefined || seen.has(key)) return;
      seen.add(key);
      const list = found.get(g) ?? [];
      list.push({ key, k });
      found.set(g, list);
    }),
  );
  const shown = [...paragraphs];
  const placed = new Map<number, string[]>();
  const stored: ParagraphDraft[] = [];
  for (const [g, list] of found) {
    const p = paragraphs[g];
    let text = p.text;
    // From the last: a draft drawn changes nothing before its segments.
    for (const { key, k } of [...list].sort((a, b) => b.k - a.k)) {
      const draft = drafts.get(key)!;
      const next = place_draft(draft, text, p.segmentStarts[k]);
      if (next === null) continue;
      if (next === text) {
        stored.push(draft);
        continue;
      }
      text = next;
      placed.set(g, [...(placed.get(g) ?? []), key]);
    }
    if (text !== p.text) shown[g] = { ...p, text };
  }
  return { shown, placed, stored };
}
