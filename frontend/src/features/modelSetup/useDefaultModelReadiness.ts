import { useCallback, useEffect, useRef, useState } from "react";
import { call_command, type DefaultModelCheck, type ModelDownloadProgress } from "../../bridge/commands";
import { listen_event, type Unlisten } from "../../bridge/events";
import { current_host } from "../../platform/host";

export const MODEL_DOWNLOAD_EVENT = "model://download-event";
export const MODEL_STATE_CHANGED = "model://state-changed";

/** A failure value, an error-shaped record or a text; shown through command_error_text. */
export type ReadinessError = unknown;

// The automatic download starts at most once per page load, not once per mount.
let downloadAttempted = false;

export function reset_model_download_attempt_for_tests(): void {
  downloadAttempted = false;
}

export interface DefaultModelReadiness {
  check: DefaultModelCheck | null;
  downloadEvent: ModelDownloadProgress | null;
  error: ReadinessError | null;
  pending: boolean;
  visible: boolean;
  retryDownload: () => void;
}

/** Follows whether the default speech model is usable and fetches it once when it is not. */
export function useDefaultModelReadiness(): DefaultModelReadiness {
  const [check, setCheck] = useState<DefaultModelCheck | null>(null);
  const [downloadEvent, setDownloadEvent] = useState<ModelDownloadProgress | null>(null);
  const [error, setError] = useState<ReadinessError | null>(null);
  const generation = useRef(0);
  const activeDownload = useRef<string | null>(null);
  const checkRef = useRef<DefaultModelCheck | null>(null);
  const errorRef = useRef<ReadinessError | null>(null);

  const storeCheck = useCallback((next: DefaultModelCheck) => {
    checkRef.current = next;
    setCheck(next);
  }, []);
  const storeError = useCallback((next: ReadinessError | null) => {
    errorRef.current = next;
    setError(next);
  }, []);

  // The back end announces "model://state-changed" before the failed download answers, and the
  // refresh that announcement starts makes this call's generation stale. The failure is still
  // the only place the reason (no network, full disk, ...) is known, so it is kept whatever the
  // generation: a refresh that meanwhile found the failed record shows it in place of its
  // reasonless "download failed".
  const download = useCallback(
    async (modelId: string, current: () => boolean) => {
      activeDownload.current = modelId;
      try {
        await call_command("download_model", { modelId, repair: false });
      } catch (failure) {
        storeError(failure);
        throw failure;
      } finally {
        if (current()) activeDownload.current = null;
      }
    },
    [storeError],
  );

  const refresh = useCallback(async () => {
    const gen = ++generation.current;
    const current = () => generation.current === gen;
    try {
      const progress = await call_command("get_model_download_progress");
      if (!current()) return;
      const latest = await call_command("check_default_model");
      if (!current()) return;
      storeCheck(latest);
      const p = progress && progress.model_id === latest.default_asr_model_id ? progress : null;
      const running = p !== null && p.phase !== "completed" && p.phase !== "failed";
      if (!latest.ready) {
        if (running) {
          // A download already under way (the page was reloaded) is followed, not started again.
          downloadAttempted = true;
          activeDownload.current = p.model_id;
          setDownloadEvent(p);
          storeError(null);
        } else if (p?.phase === "failed") {
          downloadAttempted = true;
          setDownloadEvent(p);
          storeError(errorRef.current ?? { code: "411005" });
        } else if (downloadAttempted) {
          setDownloadEvent(null);
          storeError({ code: "411002", message: "settings:models.defaultIssue" });
        }
      }
      if (latest.ready || !latest.download_available) {
        activeDownload.current = null;
        storeError(null);
        setDownloadEvent(null);
        return;
      }
      if (!downloadAttempted) {
        downloadAttempted = true;
        storeError(null);
        await download(latest.default_asr_model_id, current);
        if (!current()) return;
        storeCheck(await call_command("check_default_model"));
      }
    } catch (failure) {
      if (current()) storeError(failure);
    }
  }, [download, storeCheck, storeError]);

  const retryDownload = useCallback(() => {
    const known = checkRef.current;
    if (!known) {
      storeError(null);
      void refresh();
      return;
    }
    if (!known.download_available) return;
    const gen = ++generation.current;
    const current = () => generation.current === gen;
    storeError(null);
    setDownloadEvent(null);
    void (async () => {
      try {
        await download(known.default_asr_model_id, current);
        if (!current()) return;
        storeCheck(await call_command("check_default_model"));
      } catch (failure) {
        if (current()) storeError(failure);
      }
    })();
  }, [download, refresh, storeCheck, storeError]);

  useEffect(() => {
    if (!current_host().hasBackend) return;
    let cancelled = false;
    const unlistens: Unlisten[] = [];
    const keep = (pending: Promise<Unlisten>) =>
      pending
        .then((off) => {
          if (cancelled) off();
          else unlistens.push(off);
        })
        .catch(() => undefined);
    keep(
      listen_event<ModelDownloadProgress>(MODEL_DOWNLOAD_EVENT, ({ payload }) => {
        // Only the download this overlay follows, not one started from the model settings.
        if (!cancelled && payload && payload.model_id === activeDownload.current) setDownloadEvent(payload);
      }),
    );
    keep(
      listen_event(MODEL_STATE_CHANGED, () => {
        if (!cancelled) void refresh();
      }),
    );
    void refresh();
    return () => {
      cancelled = true;
      generation.current += 1;
      for (const off of unlistens.splice(0)) off();
    };
  }, [refresh]);

  const pending = check !== null && check.download_available && !check.ready;
  return { check, downloadEvent, error, pending, visible: error !== null || pending, retryDownload };
}
