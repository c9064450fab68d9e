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
  /** The typed text shown in place of the stored text, and found and replaced in like it. */
  draft: Draft | null;
}

export interface ParagraphEditingOptions<Shown> {
  /** The key that follows a paragraph when the list is rebuilt around it. */
  keyOf: (index: number) => string | undefined;
  /** The saved text of the paragraph; an edit is compared with it. */
  textOf: (index: number) => string;
  /** What the paragraph shows right now. */
  shownOf: (index: number) => Shown;
  /** Completes when the save succeeded; a rejection keeps the typed text for another try. */
  save: (index: number, next: string) => Promise<void>;
}

export interface ParagraphEditing<Shown> {
  edits: ReadonlyMap<string, ParagraphEdit<Shown>>;
  /** Handlers for the element holding the paragraphs: focus, blur and keys bubble up to them. */
  onFocus: (event: FocusEvent<HTMLElement>) => void;
  onBlur: (event: FocusEvent<HTMLElement>) => void;
  onKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
  /** Forgets the drafts of these paragraphs: a replace saved them with its changes. */
  dropDrafts: (keys: readonly string[]) => void;
}

// The text of a paragraph edited in place, with the line breaks it shows.
function read_plain_text(element: HTMLElement): string {
  // innerText keeps the line breaks the browser shows; jsdom only has textContent.
  return typeof element.innerText === "string" ? element.innerText : (element.textContent ?? "");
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
 * Leaving a paragraph edited in place: a dropped or unchanged edit, or one made without a back end,
 * is thrown away; a change becomes a draft, which is saved. The draft is drawn by the page (not
 * left in the browser's text nodes) so that what the paragraph shows keeps following the find
 * marks and the changes of the stored text; a failed save keeps it for another try.
 */
export async function leave_paragraph(
  element: HTMLElement,
  stored: string,
  cancelMark: { current: boolean },
  save: (next: string) => Promise<void>,
  track: LeavingTrack,
): Promise<void> {
  const next = read_plain_text(element);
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
        const before = all.get(key) ?? { generation: 0, saving: false, frozen: null, draft: null };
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

  const onBlur = useCallback(
    async (event: FocusEvent<HTMLElement>) => {
      const target = paragraph_of(event.target);
      if (target === null) return;
      const { keyOf, textOf, save } = latest.current;
      const key = keyOf(target.index);
      if (key === undefined) return;
      await leave_paragraph(target.element, textOf(target.index), cancelMark, (next) => save(target.index, next), {
        left: (draft) => {
          generations.current += 1;
          const generation = generations.current;
          update(key, () => ({ generation, saving: draft !== null, frozen: null, draft }));
        },
        // A replace may have saved the draft meanwhile (and dropped it): that stays so.
        ended: (draft, saved) =>
          update(key, (edit) => ({ ...edit, saving: false, draft: edit.draft === draft && saved ? null : edit.draft })),
      });
    },
    [update],
  );

  const onKeyDown = useCallback((event: KeyboardEvent<HTMLElement>) => {
    const target = paragraph_of(event.target);
    if (target !== null) leave_on_enter_or_escape(event, target.element, cancelMark);
  }, []);

  const dropDrafts = useCallback(
    (keys: readonly string[]) => {
      for (const key of keys) update(key, (edit) => (edit.draft === null ? edit : { ...edit, draft: null }));
    },
    [update],
  );

  return { edits, onFocus, onBlur: (event) => void onBlur(event), onKeyDown, dropDrafts };
}

/**
 * The paragraphs as they are shown: a paragraph with a draft shows the draft (carried over the
 * stored text's changes, see `draft_over`). The same list when there is no draft.
 */
export function with_drafts<P extends { text: string; sourceSegmentIds: readonly string[] }>(
  paragraphs: readonly P[],
  edits: ReadonlyMap<string, { draft: Draft | null }>,
): readonly P[] {
  const drafts = new Map<string, Draft>();
  for (const [key, edit] of edits) if (edit.draft !== null) drafts.set(key, edit.draft);
  if (drafts.size === 0) return paragraphs;
  return paragraphs.map((p) => {
    const draft = drafts.get(p.sourceSegmentIds[0]);
    const text = draft === undefined ? null : draft_over(draft, p.text);
    return text === null || text === p.text ? p : { ...p, text };
  });
}
