import { ChevronDown, ChevronRight, ChevronUp, X } from "lucide-react";
import { useEffect, useId, useRef, type KeyboardEvent, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { focus_if_lost } from "../../lib/focus";
import type { FindReplaceController } from "./useFindReplace";

const iconButton =
  "inline-flex h-6 w-6 shrink-0 items-center justify-center rounded text-gray-600 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-40";

export function FindReplaceBar({ controller: c }: { controller: FindReplaceController }) {
  const { t } = useTranslation("history");
  const findField = useRef<HTMLInputElement>(null);
  const replacementField = useRef<HTMLInputElement>(null);
  // The replace button pressed last. Both buttons are disabled while a replace is saved, which
  // takes the focus from them: once it is saved the focus comes back to the button, or to the
  // replacement field when nothing is left to replace.
  const replacedFrom = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    const from = replacedFrom.current;
    if (c.busy || !from) return;
    replacedFrom.current = null;
    focus_if_lost(from.isConnected && !from.disabled ? from : replacementField.current);
  }, [c.busy, c.canReplace]);
  const runReplace = (event: MouseEvent<HTMLButtonElement>, replace: () => Promise<void>) => {
    replacedFrom.current = event.currentTarget;
    void replace();
  };

  // Focus and select in one step: a selection made a frame later would take in the first keys of
  // someone who types at once, and the next key would replace them.
  useEffect(() => {
    const field = findField.current;
    if (!field) return;
    field.focus();
    field.select();
  }, [c.openCount]);

  const onKey = (event: KeyboardEvent<HTMLInputElement>, onEnter: (shift: boolean) => void) => {
    if (event.key === "Escape") {
      event.preventDefault();
      c.close();
    } else if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      onEnter(event.shiftKey);
    }
  };

  const count = c.matches.length;
  const reasonId = useId();
  const why = c.busy ? { title: t("savingChanges"), "aria-describedby": reasonId } : {};
  return (
    <div
      role="dialog"
      aria-label={t("find")}
      className="z-20 mr-4 mt-4 flex w-[360px] max-w-[calc(100%-32px)] shrink-0 flex-col gap-1.5 self-end rounded-lg border border-gray-200 bg-overlay p-2 shadow-md"
    >
      <div className="flex items-center gap-1">
        <button
          type="button"
          className={iconButton}
          title={t("replace")}
          aria-label={t("replace")}
          aria-expanded={c.replaceOpen}
          onClick={c.toggleReplace}
        >
          {c.replaceOpen ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
        </button>
        <div className="flex min-w-0 flex-1 items-center rounded-md border border-gray-300 bg-surface pr-1 focus-within:border-primary">
          <input
            ref={findField}
            value={c.query}
            spellCheck={false}
            aria-label={t("find")}
            placeholder={t("findPlaceholder")}
            onChange={(e) => c.setQuery(e.target.value)}
            onKeyDown={(e) => onKey(e, (shift) => (shift ? c.previous() : c.next()))}
            className="h-7 min-w-0 flex-1 bg-transparent px-2 text-sm text-gray-900"
          />
          {c.query !== "" && (
            <>
              {/* While a replace is saved (after the changes before it), its buttons are off: the
                  counter's place says why, so that nothing around it moves. */}
              <span id={reasonId} className="shrink-0 px-1 text-xs tabular-nums text-gray-500" aria-live="polite">
                {c.busy ? t("savingChanges") : c.current === null ? "0/0" : `${c.current + 1}/${count}`}
              </span>
              <button
                type="button"
                className={iconButton}
                title={t("previousMatch")}
                aria-label={t("previousMatch")}
                disabled={count === 0}
                onClick={c.previous}
              >
                <ChevronUp size={16} />
              </button>
              <button
                type="button"
                className={iconButton}
                title={t("nextMatch")}
                aria-label={t("nextMatch")}
                disabled={count === 0}
                onClick={c.next}
              >
                <ChevronDown size={16} />
              </button>
            </>
          )}
        </div>
        <button
          type="button"
          className={iconButton}
          title={t("closeFind")}
          aria-label={t("closeFind")}
          onClick={c.close}
        >
          <X size={16} />
        </button>
      </div>
      {c.replaceOpen && (
        // In a narrow bar (the transcript beside the AI result) the two buttons move under the
        // field rather than squeezing it below the width of its placeholder.
        <div className="flex flex-wrap items-center justify-end gap-1 pl-7">
          <input
            ref={replacementField}
            value={c.replacement}
            spellCheck={false}
            aria-label={t("replaceWith")}
            data-replacement-field
            placeholder={t("replacePlaceholder")}
            onChange={(e) => c.setReplacement(e.target.value)}
            onKeyDown={(e) => onKey(e, () => void c.replace())}
            className="h-7 min-w-0 flex-1 basis-36 rounded-md border border-gray-300 bg-surface px-2 text-sm text-gray-900 focus:border-primary"
          />
          <div className="flex shrink-0 items-center gap-1">
            <button
              type="button"
              disabled={!c.canReplace}
              {...why}
              onClick={(e) => runReplace(e, c.replace)}
              className="h-7 shrink-0 rounded-md px-2 text-xs text-gray-700 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-40"
            >
              {t("replace")}
            </button>
            <button
              type="button"
              disabled={!c.canReplace}
              {...why}
              onClick={(e) => runReplace(e, c.replaceAll)}
              className="h-7 shrink-0 rounded-md px-2 text-xs text-gray-700 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-40"
            >
              {t("replaceAll")}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

/** The paragraph's text cut into plain pieces and one mark per match; the current one outlined. */
export function highlighted_content(
  text: string,
  ranges: readonly { start: number; end: number; current: boolean }[],
): React.ReactNode {
  if (ranges.length === 0) return text;
  const pieces: React.ReactNode[] = [];
  let at = 0;
  ranges.forEach((r, i) => {
    if (r.start > at) pieces.push(text.slice(at, r.start));
    pieces.push(
      <mark
        key={i}
        data-current-match={r.current ? "" : undefined}
        className={`rounded-sm bg-amber-100 text-inherit ${r.current ? "outline outline-1 -outline-offset-1 outline-amber-700" : ""}`}
      >
        {text.slice(r.start, r.end)}
      </mark>,
    );
    at = r.end;
  });
  if (at < text.length) pieces.push(text.slice(at));
  return pieces;
}
