// Follows the back end's AI content state of one task and starts generations. The back end owns
// the generation; this only queries, listens to the change event and asks to start.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { call_command, type ModelSelection } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { listen_event } from "../../bridge/events";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { after_changes } from "../history/transcriptQueue";
import { AI_CONTENT_CHANGED, EMPTY_AI_CONTENT_STATE, type AiContentState } from "./types";

export interface AiContentController {
  state: AiContentState;
  loading: boolean;
  queryError: string | null;
  generating: boolean;
  start: (selection: ModelSelection) => Promise<void>;
  retry: () => void;
}

/** The subscription the view currently follows; a start or refresh checks it is still the one. */
interface Following {
  taskId: string;
  active: boolean;
  refresh: () => Promise<void>;
}

export function useAiContentController(taskId: string): AiContentController {
  const { t } = useTranslation("history");
  const inShell = current_host().hasBackend;
  const [state, setState] = useState<AiContentState>(EMPTY_AI_CONTENT_STATE);
  const [loading, setLoading] = useState(inShell);
  const [queryError, setQueryError] = useState<string | null>(null);
  const [starting, setStarting] = useState(false);
  const [reloads, setReloads] = useState(0);
  // Only the answer of the latest refresh counts; a start or leaving the view makes pending ones stale.
  const sequence = useRef({ value: 0 });
  const seenGenerating = useRef(false);
  const startInFlight = useRef(false);
  const following = useRef<Following | null>(null);
  const generatingNow = useRef(false);

  useEffect(() => {
    if (!inShell) return;
    seenGenerating.current = false;
    const counter = sequence.current;
    const current: Following = { taskId, active: true, refresh: async () => {} };
    current.refresh = async () => {
      const mine = ++counter.value;
      try {
        const answer = (await call_command("get_ai_content_state", { taskId })) as AiContentState;
        if (!current.active || mine !== counter.value) return;
        if (answer.is_generating) {
          seenGenerating.current = true;
        } else if (seenGenerating.current) {
          // Announce a failed generation once: only a view that saw it running and then stop.
          seenGenerating.current = false;
          if (answer.error) toast.error(command_error_text(answer.error));
        }
        generatingNow.current = answer.is_generating;
        setState(answer);
        setQueryError(null);
        setLoading(false);
      } catch (failure) {
        if (!current.active || mine !== counter.value) return;
        setQueryError(command_error_text(failure));
        setLoading(false);
      }
    };
    following.current = current;
    let unlisten: (() => void) | null = null;
    listen_event<{ task_id?: unknown }>(AI_CONTENT_CHANGED, (record) => {
      if (current.active && record.payload?.task_id === taskId) void current.refresh();
    }).then(
      (undo) => {
        if (!current.active) {
          undo();
          return;
        }
        unlisten = undo;
        void current.refresh();
      },
      (failure: unknown) => {
        if (!current.active) return;
        setQueryError(command_error_text(failure));
        setLoading(false);
      },
    );
    return () => {
      current.active = false;
      counter.value++;
      unlisten?.();
      if (following.current === current) following.current = null;
    };
  }, [taskId, reloads, inShell]);

  const start = useCallback(
    async (selection: ModelSelection) => {
      const current = following.current;
      if (!inShell || !current?.active || startInFlight.current || generatingNow.current) return;
      startInFlight.current = true;
      sequence.current.value++;
      setStarting(true);
      seenGenerating.current = true;
      try {
        // The back end reads the transcript: after the changes still on their way to it.
        await after_changes(taskId, () =>
          call_command("start_ai_generation", {
            taskId,
            selection,
            // Speakers without a name reach the model as this word and their number.
            speakerLabel: t("speaker"),
          }),
        );
        if (following.current === current && current.active) await current.refresh();
      } catch (failure) {
        seenGenerating.current = false;
        if (current.active) {
          toast.error(command_error_text(failure));
          void following.current?.refresh();
        }
      } finally {
        startInFlight.current = false;
        setStarting(false);
      }
    },
    [inShell, taskId, t],
  );

  const retry = useCallback(() => setReloads((n) => n + 1), []);

  return { state, loading, queryError, generating: starting || state.is_generating, start, retry };
}
