import i18next from "i18next";
import { useEffect, useMemo, useState } from "react";
import { call_command, type HistoryListItem, type HistoryRecord } from "../../bridge/commands";
import { current_host } from "../../platform/host";
import { after_changes } from "../history/transcriptQueue";
import { useTaskStore } from "../tasks/taskStore";

export interface RecentEntry {
  item: HistoryListItem;
  preview: string;
  durationMs: number | null;
}

type Loaded = { ok: true; record: HistoryRecord } | { ok: false };

export function newest_two(history: readonly HistoryListItem[]): HistoryListItem[] {
  return [...history].sort((a, b) => b.completed_at_ms - a.completed_at_ms).slice(0, 2);
}

export function recent_entry(item: HistoryListItem, loaded: Loaded | undefined): RecentEntry {
  if (!loaded) return { item, preview: i18next.t("transcription:previewEmpty"), durationMs: null };
  if (!loaded.ok) return { item, preview: i18next.t("transcription:previewLoadFailed"), durationMs: null };
  const segments = loaded.record.segments;
  const text = segments
    .map((s) => s.text.trim())
    .filter((s) => s !== "")
    .join(" ");
  return {
    item,
    preview: text !== "" ? text : i18next.t("transcription:previewEmpty"),
    durationMs: segments.length > 0 ? segments[segments.length - 1].end_ms : null,
  };
}

/** The two newest completed transcriptions with their text, following the store's history. */
export function useRecentTranscriptions(): RecentEntry[] {
  const history = useTaskStore((s) => s.history);
  const items = useMemo(() => newest_two(history), [history]);
  const [loaded, setLoaded] = useState<{ items: HistoryListItem[]; results: Map<string, Loaded> }>({
    items: [],
    results: new Map(),
  });

  useEffect(() => {
    // Each change of the history reloads, even when the same two stay on top (an edit may have
    // changed their text); answers for an older list are dropped.
    let cancelled = false;
    if (!current_host().hasBackend || items.length === 0) return;
    // Each after the changes still on their way to its transcript: what it reads holds them.
    const reads = items.map((i) =>
      after_changes(i.task_id, () => call_command("get_transcription_result", { taskId: i.task_id })),
    );
    void Promise.allSettled(reads).then((settled) => {
      if (cancelled) return;
      const results = new Map<string, Loaded>();
      settled.forEach((s, index) =>
        results.set(items[index].task_id, s.status === "fulfilled" ? { ok: true, record: s.value } : { ok: false }),
      );
      setLoaded({ items, results });
    });
    return () => {
      cancelled = true;
    };
  }, [items]);

  // Results of an earlier list are forgotten at once.
  const results = loaded.items === items ? loaded.results : undefined;
  return items.map((item) => recent_entry(item, results?.get(item.task_id)));
}
