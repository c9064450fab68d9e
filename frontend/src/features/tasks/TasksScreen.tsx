import { FileAudio, FileVideo, ListChecks, MessageCircleWarning, RotateCcw, Trash2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { TranscriptionTask } from "../../bridge/commands";
import { ContactDialog } from "../../components/ContactDialog";
import { task_status_text } from "./taskStatus";
import { useTaskStore } from "./taskStore";
import { useTaskActions } from "./useTaskActions";

const ICON_BUTTON =
  "inline-flex h-8 w-8 items-center justify-center rounded-md text-gray-500 hover:bg-gray-100 hover:text-gray-900 disabled:cursor-not-allowed disabled:opacity-50";

function StatusCell({ task, onFeedback }: { task: TranscriptionTask; onFeedback: () => void }) {
  const { t } = useTranslation("tasks");
  const text = task_status_text(task);
  if (task.status === "failed") {
    return (
      <td className="w-[30%] bg-red-50 px-3 py-2">
        {/* The whole reason, wrapped: it tells the user what to do about the file. */}
        <div className="flex items-start gap-2">
          <span className="wrap-words min-w-0 flex-1 self-center text-sm text-red-700">{text}</span>
          <button
            type="button"
            className={ICON_BUTTON}
            title={t("feedback")}
            aria-label={t("feedback")}
            onClick={onFeedback}
          >
            <MessageCircleWarning size={16} aria-hidden />
          </button>
        </div>
      </td>
    );
  }
  const processing = task.status === "processing";
  return (
    <td className="relative w-[30%] px-3 py-2">
      {processing && (
        <span
          aria-hidden
          data-testid="task-progress"
          className="absolute inset-y-0 left-0 bg-blue-50"
          style={{ width: `${Math.max(0, Math.min(100, task.progress))}%` }}
        />
      )}
      <span className={`relative text-sm ${processing ? "font-medium text-gray-900" : "text-gray-500"}`}>{text}</span>
    </td>
  );
}

export default function TasksScreen() {
  const { t } = useTranslation("tasks");
  const tasks = useTaskStore((s) => s.activeTasks);
  const { running, retry, discard } = useTaskActions();
  const [contactOpen, setContactOpen] = useState(false);

  if (tasks.length === 0) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 text-gray-500">
        <ListChecks size={56} aria-hidden />
        <p className="text-sm text-gray-500">{t("empty")}</p>
      </div>
    );
  }

  return (
    <div className="h-full overflow-auto p-6">
      <table className="w-full table-fixed border-collapse text-left" aria-label={t("common:nav.tasks")}>
        <thead>
          <tr className="border-b border-gray-200 text-xs font-medium text-gray-500">
            <th className="w-10 px-2 py-2" aria-hidden />
            <th className="px-3 py-2">{t("column.name")}</th>
            <th className="w-[30%] px-3 py-2">{t("column.status")}</th>
            <th className="w-28 px-3 py-2 text-right">{t("column.actions")}</th>
          </tr>
        </thead>
        <tbody>
          {tasks.map((task) => {
            const busy = running.has(task.id);
            const Icon = task.file_kind === "video" ? FileVideo : FileAudio;
            return (
              <tr key={task.id} data-task-id={task.id} data-status={task.status} className="border-b border-gray-100">
                <td className="px-2 py-2 text-gray-400">
                  <Icon size={18} aria-hidden />
                </td>
                <td className="truncate px-3 py-2 text-sm text-gray-900" title={task.file_name}>
                  {task.file_name}
                </td>
                <StatusCell task={task} onFeedback={() => setContactOpen(true)} />
                <td className="px-3 py-2">
                  <div className="flex justify-end gap-1">
                    {task.status === "failed" && (
                      <button
                        type="button"
                        className={ICON_BUTTON}
                        title={t("retry")}
                        aria-label={t("retry")}
                        disabled={busy}
                        onClick={() => void retry(task.id)}
                      >
                        <RotateCcw size={16} aria-hidden />
                      </button>
                    )}
                    <button
                      type="button"
                      className={ICON_BUTTON}
                      title={t("discard")}
                      aria-label={t("discard")}
                      disabled={busy}
                      onClick={() => void discard(task.id)}
                    >
                      <Trash2 size={16} aria-hidden />
                    </button>
                  </div>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      {contactOpen && <ContactDialog onClose={() => setContactOpen(false)} />}
    </div>
  );
}
