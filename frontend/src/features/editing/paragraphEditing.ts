import { useCallback, useRef, useState, type FocusEvent, type KeyboardEvent } from "react";
import { command_error_text } from "../../bridge/errors";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { GROUP_INDEX_ATTRIBUTE } from "./find";

/**
 * The edit state of one paragraph of a long list, kept only for paragraphs the user touched: a
 * list of hundreds of paragraphs draws each with no state of its own.
 */
export interface ParagraphEdit<Shown> {
  /** Keys the paragraph's text element: a new generation redraws the text from the inputs. */
  generation: number;
  saving: boolean;
  /**
   * What the paragraph showed when it was focused. From then until the next generation the
   * browser owns the text nodes (typing, or typed text kept after a failed save), so the paragraph
   * keeps drawing this rather than the current inputs, and React never touches those nodes.
   */
  frozen: Shown | null;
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

/**
 * Leaving a paragraph edited in place: a dropped or unchanged edit, or one made without a back end,
 * is thrown away; a change is saved. Answers whether the paragraph is to be drawn from its inputs
 * again: not after a failed save, whose typed text stays for another try.
 */
export async function leave_paragraph(
  element: HTMLElement,
  saved: string,
  cancelMark: { current: boolean },
  save: (next: string) => Promise<void>,
  setSaving: (saving: boolean) => void,
): Promise<boolean> {
  const next = read_plain_text(element);
  if (cancelMark.current || next === saved || !current_host().hasBackend) {
    cancelMark.current = false;
    return true;
  }
  setSaving(true);
  try {
    await save(next);
    return true;
  } catch (failure) {
    toast.error(command_error_text(failure));
    return false;
  } finally {
    setSaving(false);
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

  const redraw = useCallback(
    (key: string) => {
      generations.current += 1;
      const generation = generations.current;
      update(key, () => ({ generation, saving: false, frozen: null }));
    },
    [update],
  );

  const onFocus = useCallback(
    (event: FocusEvent<HTMLElement>) => {
      const target = paragraph_of(event.target);
      if (target === null) return;
      const key = latest.current.keyOf(target.index);
      if (key === undefined) return;
      const shown = latest.current.shownOf(target.index);
      // Frozen already (typed text kept after a failed save): it keeps what it froze first.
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
      const again = await leave_paragraph(
        target.element,
        textOf(target.index),
        cancelMark,
        (next) => save(target.index, next),
        (saving) => update(key, (edit) => (edit.saving === saving ? edit : { ...edit, saving })),
      );
      if (again) redraw(key);
    },
    [redraw, update],
  );

  const onKeyDown = useCallback((event: KeyboardEvent<HTMLElement>) => {
    const target = paragraph_of(event.target);
    if (target !== null) leave_on_enter_or_escape(event, target.element, cancelMark);
  }, []);

  return { edits, onFocus, onBlur: (event) => void onBlur(event), onKeyDown };
}
