import { useEffect, useState } from "react";
import { call_command, type TranscribeLanguage } from "../../bridge/commands";
import { error_message_of } from "../../bridge/errors";
import { listen_event, type Unlisten } from "../../bridge/events";
import { log_ui } from "../../bridge/log";
import { current_host } from "../../platform/host";

export const MODEL_STATE_CHANGED = "model://state-changed";

/** The languages the default model accepts, read again whenever the models change. */
export function useDefaultModelLanguages(): TranscribeLanguage[] {
  const [languages, setLanguages] = useState<TranscribeLanguage[]>([]);
  useEffect(() => {
    if (!current_host().hasBackend) return;
    let cancelled = false;
    let generation = 0;
    let unlisten: Unlisten | null = null;
    const load = () => {
      const gen = ++generation;
      call_command("get_default_model_languages")
        .then((list) => {
          if (!cancelled && gen === generation) setLanguages(list);
        })
        .catch((error) => {
          // The previous list stays.
          if (!cancelled)
            log_ui("warn", "[model][ui] default_model_languages_failed", { error: error_message_of(error) });
        });
    };
    listen_event(MODEL_STATE_CHANGED, () => {
      if (!cancelled) load();
    })
      .then((off) => {
        if (cancelled) off();
        else unlisten = off;
      })
      .catch(() => undefined);
    load();
    return () => {
      cancelled = true;
      unlisten?.();
    };
  }, []);
  return languages;
}
