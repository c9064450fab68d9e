import { call_command } from "../bridge/commands";
import { command_error_text } from "../bridge/errors";
import { dialogFacility } from "../bridge/facilities";
import { toast } from "../stores/toast";

const pad = (n: number) => String(n).padStart(2, "0");

/** "velmorante-logs-YYYYMMDD-HHMM.txt" in local time. */
export function default_log_file_name(now: Date): string {
  const date = `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}`;
  return `velmorante-logs-${date}-${pad(now.getHours())}${pad(now.getMinutes())}.txt`;
}

export async function export_logs_to_file(title: string, successText: string): Promise<void> {
  try {
    const path = await dialogFacility.save({
      title,
      defaultPath: default_log_file_name(new Date()),
      filters: [{ name: "TXT", extensions: ["txt"] }],
    });
    if (!path) return;
    await call_command("export_logs", { path });
    toast.success(successText);
  } catch (error) {
    toast.error(command_error_text(error));
  }
}
