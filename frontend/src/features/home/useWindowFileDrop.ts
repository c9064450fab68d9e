import { useEffect, useRef, useState } from "react";
import { command_error_text } from "../../bridge/errors";
import { listen_event, type Unlisten } from "../../bridge/events";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { useMediaImport } from "./useMediaImport";
import { WINDOW_DRAG_DROP, WINDOW_DRAG_ENTER, WINDOW_DRAG_LEAVE, type WindowDragPayload } from "./windowDropEvents";

/**
 * Files and folders dropped anywhere on the desktop window go to the import, on every screen.
 * Answers whether files are being dragged over the window. In a browser the page gets no paths
 * from a drop, so there the import card is the way in.
 */
export function useWindowFileDrop(): boolean {
  const [dragging, setDragging] = useState(false);
  const { start } = useMediaImport();
  // Always the latest start function, without resubscribing.
  const startRef = useRef(start);
  useEffect(() => {
    startRef.current = start;
  }, [start]);

  useEffect(() => {
    if (!current_host().hasDesktopWindow) return;
    let cancelled = false;
    const unlistens: Unlisten[] = [];
    const on = (event: string, handler: (payload: WindowDragPayload | null) => void) =>
      listen_event<WindowDragPayload | null>(event, (record) => {
        if (!cancelled) handler(record.payload);
      });
    const subscriptions = [
      on(WINDOW_DRAG_ENTER, () => setDragging(true)),
      on(WINDOW_DRAG_LEAVE, () => setDragging(false)),
      on(WINDOW_DRAG_DROP, (payload) => {
        setDragging(false);
        const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p) => typeof p === "string") : [];
        if (paths.length > 0) void startRef.current(paths);
      }),
    ];
    for (const pending of subscriptions) {
      pending
        .then((unlisten) => {
          if (cancelled) unlisten();
          else unlistens.push(unlisten);
        })
        .catch((error) => {
          if (!cancelled) toast.error(command_error_text(error));
        });
    }
    return () => {
      cancelled = true;
      for (const unlisten of unlistens.splice(0)) unlisten();
      setDragging(false);
    };
  }, []);

  return dragging;
}
