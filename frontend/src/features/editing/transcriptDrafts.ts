import { create } from "zustand";
import type { DraftKeeper, ParagraphDraft } from "./paragraphEditing";

export type Drafts = ReadonlyMap<string, ParagraphDraft>;

/**
 * Typed text not stored yet, per transcript and paragraph, for the whole session: leaving the
 * transcript and coming back finds it again, and a save that answers after the user left still
 * settles it.
 */
export const useTranscriptDrafts = create<{ byTask: ReadonlyMap<string, Drafts> }>(() => ({ byTask: new Map() }));

export const NO_DRAFTS: Drafts = new Map();

function change_drafts(taskId: string, change: (drafts: Map<string, ParagraphDraft>) => void): void {
  useTranscriptDrafts.setState(({ byTask }) => {
    const drafts = new Map(byTask.get(taskId) ?? NO_DRAFTS);
    change(drafts);
    const next = new Map(byTask);
    if (drafts.size === 0) next.delete(taskId);
    else next.set(taskId, drafts);
    return { byTask: next };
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

export function draft_keeper(taskId: string): DraftKeeper {
  return {
    keep: (key, draft, replaced) =>
      change_drafts(taskId, (drafts) => {
        for (const k of replaced) drafts.delete(k);
        if (draft === null) drafts.delete(key);
        else drafts.set(key, draft);
      }),
    stored: (draft) => drop_drafts(taskId, [draft]),
  };
}
