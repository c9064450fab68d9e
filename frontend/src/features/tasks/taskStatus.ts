import i18next from "i18next";
import type { TranscriptionTask } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { format_percent } from "../../lib/format";
import { current_ui_locale } from "../../i18n";

/** "Queued", "Transcribing (42%)", or the failure's text. */
export function task_status_text(task: Pick<TranscriptionTask, "status" | "stage" | "progress" | "error">): string {
  switch (task.status) {
    case "queued":
      return i18next.t("tasks:status.queued");
    case "processing": {
      const label = task.stage ? i18next.t(`tasks:status.${task.stage}`) : i18next.t("tasks:status.processing");
      return `${label} (${format_percent(task.progress, current_ui_locale())})`;
    }
    case "failed":
      return task.error ? command_error_text(task.error) : i18next.t("tasks:status.failed");
    default:
      return "";
  }
}
