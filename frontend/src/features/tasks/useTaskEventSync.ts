import { useEffect } from "react";
import { current_host } from "../../platform/host";
import { start_task_event_sync } from "./taskEventSync";

/** Mounted once by the desktop layout: keeps `useTaskStore` current for the life of the page. */
export function useTaskEventSync(): void {
  useEffect(() => {
    if (!current_host().hasBackend) return;
    return start_task_event_sync();
  }, []);
}
