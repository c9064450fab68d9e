import { FileAudio, FileVideo, History, Loader2, Pencil, Trash2 } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { call_command, type HistoryListItem } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { current_ui_locale } from "../../i18n";
import { focus_if_lost } from "../../lib/focus";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { Checkbox } from "../../components/Checkbox";
import { batch_export_history } from "../export/batchExport";
import type { ExportFormat } from "../export/exportBytes";
import { ExportFormatMenu } from "../export/ExportFormatMenu";
import { fileAccess } from "../export/fileAccess";
import { HistoryPager } from "./HistoryPager";
import { useTaskStore } from "../tasks/taskStore";
import { drop_transcript_drafts } from "../editing/transcriptDrafts";
import { useHistoryStore } from "./historyStore";
import { forget_transcript } from "./transcriptChanges";
import { after_all_changes } from "./transcriptQueue";
import { load_result_detail_screen } from "./resultDetailChunk";

export const HISTORY_PAGE_SIZE = 100;
const SEARCH_DELAY_MS = 200;
// Rows have one fixed height, so only those near the visible part of the list are drawn.
const ROW_HEIGHT = 44;
const OVERSCAN_ROWS = 8;

interface Viewport {
  top: number;
  height: number;
}

/** The rows to draw: [first, end) of `count` rows, for the list's scroll position. */
export function visible_rows(viewport: Viewport, count: number): [number, number] {
  const first = Math.max(0, Math.floor(viewport.top / ROW_HEIGHT) - OVERSCAN_ROWS);
  const end = Math.min(count, Math.ceil((viewport.top + viewport.height) / ROW_HEIGHT) + OVERSCAN_ROWS);
  return [first, Math.max(first, end)];
}

// Where the list was when a record was opened, and which record; read once when the screen comes back.
const returnPosition: { saved: { page: number; scrollTop: number; taskId: string } | null } = { saved: null };

/** Where the focus goes once the control that held it left the list. */
type FocusTarget =
  // The row at this index of the page (the one that followed a deleted row), else the last one.
  | { kind: "row-at"; index: number }
  // A row's own control, after its name editor closed or when the screen comes back from it.
  | { kind: "row"; taskId: string; control: "rename" | "name" };

interface SearchResult {
  query: string;
  ids: Set<string>;
}

// Building a date format is costly; one per locale serves every row.
const completedFormats = new Map<string, Intl.DateTimeFormat>();

function format_completed(ms: number): string {
  const locale = current_ui_locale();
  let format = completedFormats.get(locale);
  if (format === undefined) {
    format = new Intl.DateTimeFormat(locale, {
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
    });
    completedFormats.set(locale, format);
  }
  return format.format(new Date(ms));
}

// The widest completion times a locale writes (two-digit fields, morning and evening): the column
// is as wide as these, so it neither cuts a time nor moves as rows of other times scroll in.
const WIDEST_TIMES = [new Date(2026, 11, 28, 10, 58).getTime(), new Date(2026, 11, 28, 22, 58).getTime()];

export default function HistoryScreen() {
  const { t } = useTranslation("history");
  const navigate = useNavigate();
  const records = useTaskStore((s) => s.history);
  const inShell = current_host().hasBackend;

  const [restore] = useState(() => {
    const saved = returnPosition.saved;
    returnPosition.saved = null;
    return saved;
  });
  const [page, setPage] = useState(restore?.page ?? 1);
  const [searchText, setSearchText] = useState("");
  const [searchResult, setSearchResult] = useState<SearchResult | null>(null);
  const [selectedIds, setSelectedIds] = useState<Set<string>>(new Set());
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [renameDraft, setRenameDraft] = useState("");
  const [savingRenameId, setSavingRenameId] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const busyRef = useRef(false);
  const list = useRef<HTMLDivElement>(null);
  // Until the list is measured, the window's height stands in for the list's.
  const [viewport, setViewport] = useState<Viewport>(() => ({ top: 0, height: window.innerHeight }));
  const renameEditor = useRef<HTMLDivElement>(null);
  const renameField = useRef<HTMLInputElement>(null);
  // The whole name is selected when the editor opens, so that typing replaces it; never again
  // after that, so that after a refusal Backspace takes out a character, not the name.
  const selectNameOnFocus = useRef(false);
  // The trimmed name the store refused (the empty one included). Leaving the editor with that name
  // still in it closes the editor and keeps the stored name: sending it again would only bring the
  // same refusal back and hold the user in the field.
  const [refusedName, setRefusedName] = useState<string | null>(null);
  // Bumped by a name refused after Enter or the save button: the field gets the focus back, which
  // it lost when it was disabled for the save, so that its keys work again. A name refused on
  // leaving the editor leaves the focus where the user put it.
  const [renameRefusals, setRenameRefusals] = useState(0);
  // Deleting a row, closing its name editor or opening its record takes away the focused control;
  // the effect after every render puts the focus on a neighbour instead of the page body.
  const focusTarget = useRef<FocusTarget | null>(
    restore ? { kind: "row", taskId: restore.taskId, control: "name" } : null,
  );
  const emptyNote = useRef<HTMLElement>(null);
  const searchField = useRef<HTMLInputElement>(null);

  const busy = exporting || deleting;
  const query = searchText.trim();
  const searching = query !== "" && (searchResult === null || searchResult.query !== query);

  // The list comes with the task store's start-up load; a page opened straight here loads it.
  useEffect(() => {
    if (!useHistoryStore.getState().loaded) void useHistoryStore.getState().loadHistory();
    // Only a head start: opening a record asks for the chunk itself and shows a failure there.
    load_result_detail_screen().catch(() => undefined);
  }, []);

  useEffect(() => {
    if (query === "" || !inShell) return;
    let cancelled = false;
    const timer = setTimeout(() => {
      // Matching reads every transcript's text: after the changes still on their way.
      after_all_changes(() => call_command("search_history", { query })).then(
        (ids) => !cancelled && setSearchResult({ query, ids: new Set(ids) }),
        (failure) => {
          if (cancelled) return;
          setSearchResult({ query, ids: new Set() });
          toast.error(command_error_text(failure));
        },
      );
    }, SEARCH_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [query, records, inShell]);

  const filtered = useMemo(
    () => (query !== "" && searchResult !== null ? records.filter((r) => searchResult.ids.has(r.task_id)) : records),
    [records, query, searchResult],
  );
  const pageCount = Math.max(1, Math.ceil(filtered.length / HISTORY_PAGE_SIZE));
  const currentPage = Math.min(page, pageCount);
  const pageRows = useMemo(
    () => filtered.slice((currentPage - 1) * HISTORY_PAGE_SIZE, currentPage * HISTORY_PAGE_SIZE),
    [filtered, currentPage],
  );
  const selectedRecords = useMemo(() => filtered.filter((r) => selectedIds.has(r.task_id)), [filtered, selectedIds]);
  const selectionMode = selectedRecords.length > 0;
  const pageSelected = pageRows.filter((r) => selectedIds.has(r.task_id)).length;
  const pageSelection =
    pageRows.length > 0 && pageSelected === pageRows.length ? "all" : pageSelected > 0 ? "some" : "none";

  useLayoutEffect(() => {
    if (restore && list.current) list.current.scrollTop = restore.scrollTop;
  }, [restore]);

  const hasRows = records.length > 0;
  useEffect(() => {
    const element = list.current;
    if (!element) return;
    let frame = 0;
    const measure = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        if (element.clientHeight > 0) setViewport({ top: element.scrollTop, height: element.clientHeight });
      });
    };
    measure();
    element.addEventListener("scroll", measure, { passive: true });
    const resize = new ResizeObserver(measure);
    resize.observe(element);
    return () => {
      cancelAnimationFrame(frame);
      element.removeEventListener("scroll", measure);
      resize.disconnect();
    };
  }, [hasRows]);
  const [firstRow, endRow] = visible_rows(viewport, pageRows.length);

  const goToPage = (next: number) => {
    setPage(next);
    if (list.current) list.current.scrollTop = 0;
  };

  const toggle = (ids: string[], on: boolean) =>
    setSelectedIds((prev) => {
      const next = new Set(prev);
      for (const id of ids)
        if (on) next.add(id);
        else next.delete(id);
      return next;
    });

  const open = (record: HistoryListItem) => {
    returnPosition.saved = { page: currentPage, scrollTop: list.current?.scrollTop ?? 0, taskId: record.task_id };
    navigate(`/history/${encodeURIComponent(record.task_id)}`, { state: { from: "/history" } });
  };

  // Opens the record, or toggles it in selection mode: a click on the row or on its name button.
  const activate = (record: HistoryListItem) => {
    if (busy || renamingId === record.task_id) return;
    if (selectionMode) {
      if (!searching) toggle([record.task_id], !selectedIds.has(record.task_id));
    } else {
      open(record);
    }
  };

  const onRowClick = (event: MouseEvent, record: HistoryListItem) => {
    if ((event.target as HTMLElement).closest("button, input, label")) return;
    activate(record);
  };

  const startRename = (record: HistoryListItem) => {
    selectNameOnFocus.current = true;
    setRefusedName(null);
    setRenamingId(record.task_id);
    setRenameDraft(record.file_name);
  };

  const closeRename = () => {
    if (renamingId !== null) focusTarget.current = { kind: "row", taskId: renamingId, control: "rename" };
    setRenamingId(null);
  };

  const cancelRename = () => {
    if (savingRenameId !== null) return;
    closeRename();
  };

  /** `leaving`: the focus left the editor (a click elsewhere, Tab), rather than Enter or save. */
  const commitRename = async (record: HistoryListItem, leaving = false) => {
    if (savingRenameId !== null) return;
    const name = renameDraft.trim();
    if (leaving && name === refusedName) {
      closeRename();
      return;
    }
    const refuse = (text: string) => {
      toast.error(text);
      setRefusedName(name);
      if (!leaving) setRenameRefusals((n) => n + 1);
    };
    if (name === "") {
      refuse(t("fileNameEmpty"));
      return;
    }
    if (name === record.file_name) {
      closeRename();
      return;
    }
    setSavingRenameId(record.task_id);
    try {
      await call_command("rename_history_record", { taskId: record.task_id, fileName: name });
      useTaskStore.getState().renameHistoryRecord(record.task_id, name);
      closeRename();
    } catch (failure) {
      refuse(command_error_text(failure));
    } finally {
      setSavingRenameId(null);
    }
  };

  useEffect(() => {
    const field = renameField.current;
    if (renameRefusals === 0 || !field) return;
    field.focus();
    // The caret stays where the user left it; a name selected whole would go with one key.
    const end = field.value.length;
    if (end > 0 && field.selectionStart === 0 && field.selectionEnd === end) field.setSelectionRange(end, end);
  }, [renameRefusals]);

  const runDelete = async (ids: string[]) => {
    if (!inShell || busyRef.current || savingRenameId !== null || ids.length === 0) return;
    busyRef.current = true;
    setDeleting(true);
    // A row's own delete button or the toolbar's: the row that takes the deleted one's place, or
    // the first row of the page.
    const at = ids.length === 1 ? pageRows.findIndex((r) => r.task_id === ids[0]) : -1;
    focusTarget.current = { kind: "row-at", index: Math.max(at, 0) };
    const deleted: string[] = [];
    let firstFailure: unknown = undefined;
    let failed = false;
    for (const id of ids) {
      try {
        await call_command("delete_history_record", { taskId: id });
        useTaskStore.getState().removeHistoryRecord(id);
        // Nothing of a deleted transcript is kept or put back.
        drop_transcript_drafts(id);
        forget_transcript(id);
        deleted.push(id);
      } catch (failure) {
        if (!failed) firstFailure = failure;
        failed = true;
      }
    }
    toggle(deleted, false);
    if (failed) {
      const reason = command_error_text(firstFailure);
      toast.error(
        ids.length === 1
          ? reason
          : t("batchDeletePartial", { deleted: deleted.length, failed: ids.length - deleted.length, reason }),
      );
    } else if (ids.length > 1) {
      toast.success(t("batchDeleteSuccess", { count: deleted.length }));
    }
    busyRef.current = false;
    setDeleting(false);
  };

  // After every render: a control that took the focus away may have left (see focusTarget).
  useEffect(() => {
    const target = focusTarget.current;
    // A store update may draw the list before the editor's closing does: wait for it to close.
    if (target === null || busy || renamingId !== null) return;
    const rowOf = (taskId: string) =>
      [...(list.current?.querySelectorAll<HTMLElement>("tr[data-task-id]") ?? [])].find(
        (row) => row.dataset.taskId === taskId,
      );
    const controlOf = (row: HTMLElement | undefined, control: string) =>
      row?.querySelector<HTMLElement>(`[data-row-control="${control}"]`) ??
      row?.querySelector<HTMLElement>('[data-row-control="name"]');
    let element: HTMLElement | null | undefined;
    if (target.kind === "row") {
      const row = rowOf(target.taskId);
      // The list draws the rows near its scroll position only: wait for the row while it is on the page.
      if (!row && pageRows.some((r) => r.task_id === target.taskId)) return;
      element = controlOf(row, target.control);
    } else {
      const record = pageRows[target.index] ?? pageRows[pageRows.length - 1];
      element = record ? controlOf(rowOf(record.task_id), "delete") : null;
      // No row left: the search that found none, or the note that the history is empty.
      element ??= searchField.current ?? emptyNote.current;
    }
    focusTarget.current = null;
    focus_if_lost(element);
  });

  const runBatchExport = async (format: ExportFormat) => {
    if (!inShell || busyRef.current || savingRenameId !== null || selectedRecords.length === 0) return;
    busyRef.current = true;
    setExporting(true);
    try {
      const folder = await fileAccess.pickFolder(t("batchExportDirectory"));
      if (folder) {
        const result = await batch_export_history(selectedRecords, folder, t("defaultFileName"), format);
        toggle(result.exportedIds, false);
        if (result.emptyCount !== 0 || result.failedCount !== 0) {
          toast.error(
            t("batchExportPartial", {
              exported: result.exportedIds.length,
              empty: result.emptyCount,
              failed: result.failedCount,
            }),
          );
        } else {
          toast.success(t("batchExportSuccess", { count: result.exportedIds.length }));
        }
      }
    } catch {
      toast.error(t("exportFailed"));
    } finally {
      busyRef.current = false;
      setExporting(false);
    }
  };

  if (records.length === 0) {
    return (
      <section
        ref={emptyNote}
        tabIndex={-1}
        data-screen="history"
        className="flex flex-1 flex-col items-center justify-center gap-3 text-gray-500 outline-none"
      >
        <History size={48} strokeWidth={1.25} aria-hidden />
        <p className="text-sm">{t("empty")}</p>
      </section>
    );
  }

  const actionsOff = busy || savingRenameId !== null;
  const iconButton =
    "inline-flex h-7 w-7 items-center justify-center rounded-md text-gray-500 hover:bg-gray-100 hover:text-gray-800 disabled:cursor-not-allowed disabled:opacity-40";

  return (
    <section data-screen="history" className="flex min-h-0 flex-1 flex-col px-6 pb-4 pt-3">
      <div className="flex h-12 shrink-0 items-center gap-2">
        <span className="flex-1 text-sm text-gray-600" aria-live="polite">
          {selectionMode ? t("selectedCount", { count: selectedRecords.length }) : null}
        </span>
        <input
          ref={searchField}
          type="search"
          value={searchText}
          disabled={actionsOff}
          aria-label={t("searchHistory")}
          placeholder={t("searchHistory")}
          onChange={(e) => {
            setSearchText(e.target.value);
            setSelectedIds(new Set());
            setPage(1);
          }}
          className="h-8 w-64 rounded-md border border-gray-300 bg-surface px-3 text-sm text-gray-900 focus:border-primary disabled:opacity-60"
        />
        <ExportFormatMenu
          iconOnly
          label={t("batchExport")}
          status={exporting ? "exporting" : "idle"}
          disabled={!selectionMode || actionsOff}
          onExport={(format) => void runBatchExport(format)}
        />
        <button
          type="button"
          className={iconButton}
          disabled={!selectionMode || actionsOff}
          aria-label={deleting ? t("deleting") : t("batchDelete")}
          title={deleting ? t("deleting") : t("batchDelete")}
          onClick={() => void runDelete(selectedRecords.map((r) => r.task_id))}
        >
          {deleting ? <Loader2 size={16} className="animate-spin" /> : <Trash2 size={16} />}
        </button>
      </div>
      <div ref={list} data-history-list className="min-h-0 flex-1 overflow-y-auto rounded-lg border border-gray-200">
        {/* Laid out by content: the time column takes what its widest time needs and the name
            column, alone without a width of its own, takes the rest and cuts the name. */}
        <table className="w-full border-collapse text-sm">
          <thead className="sticky top-0 z-10 bg-gray-50 text-left text-xs text-gray-500">
            <tr>
              <th className="w-10 px-3 py-2">
                <Checkbox
                  aria-label={t("selectAll")}
                  checked={pageSelection === "all"}
                  indeterminate={pageSelection === "some"}
                  disabled={busy || searching || pageRows.length === 0}
                  onChange={() =>
                    toggle(
                      pageRows.map((r) => r.task_id),
                      pageSelection !== "all",
                    )
                  }
                />
              </th>
              <th className="w-full max-w-0 px-2 py-2 font-medium">{t("column.name")}</th>
              <th className="whitespace-nowrap px-2 py-2 font-medium">
                {t("column.completedAt")}
                {WIDEST_TIMES.map((ms) => (
                  <span key={ms} aria-hidden className="invisible block h-0 text-sm font-normal tabular-nums">
                    {format_completed(ms)}
                  </span>
                ))}
              </th>
              <th className="w-24 px-2 py-2 font-medium">{t("column.actions")}</th>
            </tr>
          </thead>
          <tbody>
            {query !== "" && filtered.length === 0 ? (
              <tr>
                <td colSpan={4} className="px-3 py-8 text-center text-gray-500">
                  {searching ? t("loading") : t("noSearchResults")}
                </td>
              </tr>
            ) : (
              <>
                {firstRow > 0 && <tr aria-hidden style={{ height: firstRow * ROW_HEIGHT }} />}
                {pageRows.slice(firstRow, endRow).map((record) => {
                  const selected = selectedIds.has(record.task_id);
                  const renaming = renamingId === record.task_id;
                  const saving = savingRenameId === record.task_id;
                  const Icon = record.file_kind === "video" ? FileVideo : FileAudio;
                  return (
                    <tr
                      key={record.task_id}
                      data-task-id={record.task_id}
                      aria-selected={selected}
                      onClick={(e) => onRowClick(e, record)}
                      className={`group h-11 cursor-pointer border-t border-gray-100 hover:bg-gray-50 ${selected ? "bg-blue-50" : ""}`}
                    >
                      <td className="px-3">
                        <Checkbox
                          aria-label={t("selectRecord", { name: record.file_name })}
                          checked={selected}
                          disabled={busy || searching}
                          onChange={() => toggle([record.task_id], !selected)}
                        />
                      </td>
                      <td className="max-w-0 px-2">
                        {/* Keyed apart: reusing the name's element for the editor would hand it the blur that
                            the browser sends when the focused pencil button goes away, which closed the
                            editor at once. */}
                        {renaming ? (
                          <div
                            key="editor"
                            ref={renameEditor}
                            className="flex items-center gap-1"
                            onBlur={(e) => {
                              if (!renameEditor.current?.contains(e.relatedTarget as Node | null)) {
                                void commitRename(record, true);
                              }
                            }}
                          >
                            <input
                              ref={renameField}
                              autoFocus
                              value={renameDraft}
                              disabled={saving}
                              aria-label={t("rename")}
                              onFocus={(e) => {
                                if (!selectNameOnFocus.current) return;
                                selectNameOnFocus.current = false;
                                e.currentTarget.select();
                              }}
                              onChange={(e) => setRenameDraft(e.target.value)}
                              onKeyDown={(e) => {
                                if (e.key === "Enter" && !e.nativeEvent.isComposing) void commitRename(record);
                                if (e.key === "Escape") cancelRename();
                              }}
                              className="h-7 min-w-0 flex-1 rounded border border-gray-300 bg-surface px-2 text-sm focus:border-primary"
                            />
                            <button
                              type="button"
                              disabled={saving}
                              onClick={() => void commitRename(record)}
                              className="h-7 rounded px-2 text-xs text-blue-600 hover:bg-blue-50"
                            >
                              {t("saveRename")}
                            </button>
                            <button
                              type="button"
                              disabled={saving}
                              onMouseDown={(e) => e.preventDefault()}
                              onClick={cancelRename}
                              className="h-7 rounded px-2 text-xs text-gray-600 hover:bg-gray-100"
                            >
                              {t("cancelRename")}
                            </button>
                          </div>
                        ) : (
                          <div key="name" className="flex min-w-0 items-center gap-2">
                            <Icon size={16} className="shrink-0 text-gray-400" aria-hidden />
                            <button
                              type="button"
                              data-row-control="name"
                              className="truncate rounded text-left text-gray-900"
                              title={record.file_name}
                              onClick={() => activate(record)}
                            >
                              {record.file_name}
                            </button>
                            {!selectionMode && (
                              <button
                                type="button"
                                data-row-control="rename"
                                className={`${iconButton} shrink-0 opacity-0 focus:opacity-100 group-hover:opacity-100`}
                                disabled={busy}
                                aria-label={t("rename")}
                                title={t("rename")}
                                onClick={() => startRename(record)}
                              >
                                <Pencil size={14} />
                              </button>
                            )}
                          </div>
                        )}
                      </td>
                      <td className="whitespace-nowrap px-2 tabular-nums text-gray-600">
                        {format_completed(record.completed_at_ms)}
                      </td>
                      <td className="px-2">
                        {!selectionMode && (
                          <button
                            type="button"
                            data-row-control="delete"
                            className={iconButton}
                            disabled={busy}
                            aria-label={t("delete")}
                            title={t("delete")}
                            onClick={() => void runDelete([record.task_id])}
                          >
                            <Trash2 size={14} />
                          </button>
                        )}
                      </td>
                    </tr>
                  );
                })}
                {endRow < pageRows.length && (
                  <tr aria-hidden style={{ height: (pageRows.length - endRow) * ROW_HEIGHT }} />
                )}
              </>
            )}
          </tbody>
        </table>
      </div>
      {pageCount > 1 && (
        <HistoryPager page={currentPage} pageCount={pageCount} disabled={busy || searching} onChange={goToPage} />
      )}
    </section>
  );
}
