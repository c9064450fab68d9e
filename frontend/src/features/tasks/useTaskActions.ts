import { useCallback, useRef, useState } from "react";
import { call_command } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { toast } from "../../stores/toast";
import { useTaskStore } from "./taskStore";

/** Retry and discard, one action per task at a time; `running` holds the busy task ids. */
export function useTaskActions() {
  const runningRef = useRef(new Set<string>());
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());

  const run = useCallback(async (taskId: string, action: () => Promise<void>) => {
    if (runningRef.current.has(taskId)) return;
    runningRef.current.add(taskId);
    setRunning(new Set(runningRef.current));
    try {
      await action();
    } catch (error) {
      toast.error(command_error_text(error));
    } finally {
      runningRef.current.delete(taskId);
      setRunning(new Set(runningRef.current));
    }
  }, []);

  // The retried event brings the queued task back; nothing changes here.
  const retry = useCallback(
    (taskId: string) =>
      run(taskId, async () => {
        await call_command("retry_task", { taskId });
      }),
    [run],
  );

  const discard = useCallback(
    (taskId: string) =>
      run(taskId, async () => {
        await call_command("discard_task", { taskId });
        useTaskStore.getState().removeTask(taskId);
      }),
    [run],
  );

  return { running, retry, discard };
}
