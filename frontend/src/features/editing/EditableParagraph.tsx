import { memo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { GROUP_INDEX_ATTRIBUTE } from "./find";
import {
  draft_over,
  leave_on_enter_or_escape,
  read_plain_text,
  save_typed,
  type Draft,
  type LeavingTrack,
} from "./paragraphEditing";

export interface EditableParagraphProps {
  groupIndex: number;
  /** The saved text; an edit is compared with it. */
  text: string;
  /** What to show: the text, possibly cut into highlighted pieces. Defaults to the text. */
  content?: ReactNode;
  /** Completes when the save succeeded; a rejection keeps the typed text for another try. */
  onSave: (next: string) => Promise<void>;
  readOnly?: boolean;
  className?: string;
}

// The shown content of one render generation. It never re-renders on its own: while the user
// types, the browser owns the text nodes, and React must not reconcile them.
const Shown = memo(
  function Shown({ content }: { content: ReactNode; frozen: boolean }) {
    return <>{content}</>;
  },
  (prev, next) => next.frozen || prev.content === next.content,
);

/**
 * A paragraph edited in place as plain text. Leaving it saves a change; Enter leaves it, Escape
 * leaves it and drops the change. A new render generation redraws the text from the inputs and
 * the draft, which is how typed text is thrown away, shown while it is saved, or kept after a
 * failed save.
 */
export function EditableParagraph({
  groupIndex,
  text,
  content,
  onSave,
  readOnly = false,
  className = "",
}: EditableParagraphProps) {
  const [saving, setSaving] = useState(false);
  const [generation, setGeneration] = useState(0);
  // From the focus until the next generation the browser owns the text nodes: the content stays
  // as the user sees it.
  const [frozen, setFrozen] = useState(false);
  // Typed text not stored yet (being saved, or kept after a failed save), drawn in place of the text.
  const [draft, setDraft] = useState<Draft | null>(null);
  const cancelMark = useRef(false);
  const editable = !saving && !readOnly;
  const typed = draft === null ? null : draft_over(draft, text);

  const onKeyDown = (event: KeyboardEvent<HTMLParagraphElement>) =>
    leave_on_enter_or_escape(event, event.currentTarget, cancelMark);

  const { t } = useTranslation("history");
  // The draft whose save failed: marked as not saved, with its retry, until a save stores it.
  const [failed, setFailed] = useState<Draft | null>(null);
  const track: LeavingTrack = {
    left: (next) => {
      setGeneration((g) => g + 1);
      setFrozen(false);
      setDraft(next);
      setSaving(next !== null);
    },
    ended: (next, saved) => {
      setSaving(false);
      if (saved) setDraft((d) => (d === next ? null : d));
      setFailed(saved ? null : next);
    },
  };
  const onBlur = (element: HTMLParagraphElement) =>
    save_typed(read_plain_text(element), text, cancelMark, onSave, track);
  const unsaved = failed !== null && failed === draft && !saving;

  const paragraph = (
    <p
      key={generation}
      {...{ [GROUP_INDEX_ATTRIBUTE]: groupIndex }}
      contentEditable={editable ? "plaintext-only" : false}
      suppressContentEditableWarning
      spellCheck={false}
      // An editable element is focusable and not read-only by itself; saying so again costs two
      // attributes on each of the hundreds of paragraphs a long transcript draws.
      aria-readonly={editable ? undefined : true}
      onFocus={() => setFrozen(true)}
      onBlur={(event) => void onBlur(event.currentTarget)}
      onKeyDown={onKeyDown}
      className={`whitespace-pre-wrap break-words rounded px-1 outline-none focus:bg-blue-50/60 focus:outline focus:outline-2 focus:outline-blue-600 ${className}`}
    >
      <Shown content={typed ?? content ?? text} frozen={frozen} />
    </p>
  );
  if (!unsaved) return paragraph;
  return (
    <>
      {paragraph}
      <div className="mt-0.5 flex items-center gap-2 px-1 text-xs">
        <span data-unsaved="" className="font-medium text-red-700">
          {t("unsaved")}
        </span>
        <button
          type="button"
          className="rounded font-medium text-blue-600 underline hover:text-blue-700"
          onClick={() => void save_typed(typed ?? draft.text, text, cancelMark, onSave, track)}
        >
          {t("saveAgain")}
        </button>
      </div>
    </>
  );
}
