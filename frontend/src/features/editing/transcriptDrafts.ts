import { create } from "zustand";
import type { DraftKeeper, ParagraphDraft } from "./paragraphEditing";

export type Drafts = ReadonlyMap<string, ParagraphDraft>;

interface DraftsState {
  byTask: ReadonlyMap<string, Drafts>;
  /** Drafts whose save failed (refused, or no answer in time): marked as not saved until stored. */
  unsaved: ReadonlySet<ParagraphDraft>;
}

/**
 * Typed text not stored yet, per transcript and paragraph, for the whole session: leaving the
 * transcript and coming back finds it again, and a save that answers after the user left still
 * settles it.
 */
export const useTranscriptDrafts = create<DraftsState>(() => ({ byTask: new Map(), unsaved: new Set() }));

export const NO_DRAFTS: Drafts = new Map();

function change_drafts(taskId: string, change: (drafts: Map<string, ParagraphDraft>) => void): void {
  useTranscriptDrafts.setState(({ byTask, unsaved }) => {
    const before = byTask.get(taskId) ?? NO_DRAFTS;
    const drafts = new Map(before);
    change(drafts);
    const next = new Map(byTask);
    if (drafts.size === 0) next.delete(taskId);
    else next.set(taskId, drafts);
    const kept = new Set(drafts.values());
    const gone = [...before.values()].filter((d) => !kept.has(d) && unsaved.has(d));
    if (gone.length === 0) return { byTask: next };
    const stillUnsaved = new Set(unsaved);
    for (const d of gone) stillUnsaved.delete(d);
    return { byTask: next, unsaved: stillUnsaved };
  });
}

/** Drops these drafts, unless a newer one took a key's place. */
export function drop_drafts(taskId: string, done: readonly ParagraphDraft[]): void {
  if (done.length === 0) return;
  const gone = new Set(done);
  change_drafts(taskId, (drafts) => {
    for (const [key, draft] of drafts) if (gone.has(draft)) drafts.delete(key);
  });
}

/** The transcript was deleted: its drafts go with it. */
export function drop_transcript_drafts(taskId: string): void {
  change_drafts(taskId, (drafts) => drafts.clear());
}

/** Marks the draft as not saved while it is still kept. */
function mark_unsaved(taskId: string, draft: ParagraphDraft): void {
  useTranscriptDrafts.setState(({ byTask, unsaved }) => {
    const kept = [...(byTask.get(taskId) ?? NO_DRAFTS).values()].includes(draft);
    return kept && !unsaved.has(draft) ? { unsaved: new Set(unsaved).add(draft) } : {};
  });
}

export function draft_keeper(taskId: string): DraftKeeper {
  return {
    keep: (key, draft, replaced) =>
      change_drafts(taskId, (drafts) => {
        for (const k of replaced) drafts.delete(k);
        if (draft === null) drafts.delete(key);
        else drafts.set(key, draft);
      }),
    stored: (draft) => drop_drafts(taskId, [draft]),
    failed: (draft) => mark_unsaved(taskId, draft),
  };
}
