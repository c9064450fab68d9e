import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { Loader2, Mic, Pause, Play, Square } from "lucide-react";
import { call_command } from "../../bridge/commands";
import { command_error_text, error_code_of } from "../../bridge/errors";
import { confirm_dialog, track_ui_event } from "../../bridge/helpers";
import { Button } from "../../components/Button";
import { EditableParagraph } from "../editing/EditableParagraph";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { format_recording_clock, useLiveRecordingStore, type RecordingAction } from "./liveRecordingStore";
import { RecordingSourcePicker } from "./RecordingSourcePicker";
import { should_show_saved_hint, stop_recording_and_reload_history } from "./useLiveRecordingSync";

async function ask_to_open_permission_settings(permission: "microphone" | "systemAudio", t: (k: string) => string) {
  track_ui_event("recording_fail", {
    error_code: permission === "microphone" ? "permission_microphone" : "permission_screen",
  });
  const confirmed = await confirm_dialog(t("recording:permissionMessage"), {
    title: t(`recording:permissionTitle_${permission}`),
    kind: "warning",
    okLabel: t("recording:permissionOpen"),
    cancelLabel: t("common:cancel"),
  });
  if (!confirmed) return;
  try {
    await call_command("open_permission_settings", { permission });
  } catch (error) {
    toast.error(command_error_text(error));
  }
}

/** Runs one button's work; one action at a time, and only inside the shell. */
async function run_recording_action(action: RecordingAction, work: () => Promise<void>, t: (k: string) => string) {
  const store = useLiveRecordingStore.getState();
  if (store.pendingAction !== null || !current_host().hasBackend) return;
  store.setPendingAction(action);
  try {
    await work();
  } catch (error) {
    const code = error_code_of(error);
    if (code === "415012") await ask_to_open_permission_settings("microphone", t);
    else if (code === "415013") await ask_to_open_permission_settings("systemAudio", t);
    else toast.error(command_error_text(error));
  } finally {
    useLiveRecordingStore.getState().setPendingAction(null);
  }
}

export default function RecordingScreen() {
  const { t } = useTranslation(["recording", "common"]);
  const navigate = useNavigate();
  const session = useLiveRecordingStore((s) => s.session);
  const level = useLiveRecordingStore((s) => s.level);
  const pendingAction = useLiveRecordingStore((s) => s.pendingAction);
  const mounted = useRef(true);
  const lastEdit = useRef<Promise<void>>(Promise.resolve());
  const listRef = useRef<HTMLDivElement>(null);
  const [follow, setFollow] = useState(true);
  const focused = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const segments = session?.segments ?? [];
  const recognising = (session?.pendingSegments ?? 0) > 0;
  const displayStatus = pendingAction === "stop" ? "finishing" : session?.status;
  const busy = pendingAction !== null || displayStatus === "finishing";

  useEffect(() => {
    if (follow && listRef.current) listRef.current.scrollTop = listRef.current.scrollHeight;
  }, [segments.length, recognising, follow]);

  const computeFollow = () => {
    const panel = listRef.current;
    if (!panel) return;
    setFollow(!focused.current && panel.scrollHeight - panel.scrollTop - panel.clientHeight < 24);
  };

  const apply = useLiveRecordingStore.getState().applySnapshot;
  const start = () => run_recording_action("start", async () => apply(await call_command("start_live_recording")), t);
  const pause = () => run_recording_action("pause", async () => apply(await call_command("pause_live_recording")), t);
  const resume = () =>
    run_recording_action("resume", async () => apply(await call_command("resume_live_recording")), t);
  const stop = () => {
    const active = document.activeElement;
    if (active instanceof HTMLElement && listRef.current?.contains(active)) active.blur();
    void run_recording_action(
      "stop",
      async () => {
        await lastEdit.current;
        const id = await stop_recording_and_reload_history();
        if (mounted.current) navigate(`/history/${encodeURIComponent(id)}`);
        void should_show_saved_hint();
      },
      t,
    );
  };

  // The edit's failure reaches the paragraph (which reports it); the stop only waits for it.
  const saveEdit = (startMs: number, text: string): Promise<void> => {
    const edit = call_command("edit_live_recording_segment", { startMs, text }).then(() =>
      useLiveRecordingStore.getState().setSegmentText(startMs, text),
    );
    lastEdit.current = edit.catch(() => undefined);
    return edit;
  };

  const spinner = <Loader2 size={16} className="animate-spin" aria-hidden />;
  return (
    <div className="flex h-full min-h-0 flex-col" data-screen="recording">
      <header className="flex h-10 shrink-0 items-center justify-between gap-3 border-b border-gray-200 px-4">
        <div className="flex items-center gap-3">
          {displayStatus && (
            <span role="status" className="flex items-center gap-1.5 text-sm">
              {displayStatus === "recording" && <span className="h-2 w-2 rounded-full bg-red-500" aria-hidden />}
              {displayStatus === "paused" && <Pause size={14} className="text-gray-500" aria-hidden />}
              {t(`recording:status.${displayStatus}`)}
            </span>
          )}
          <span className="text-sm tabular-nums" data-testid="recording-clock">
            {format_recording_clock(session?.recordedMs ?? 0)}
          </span>
          {displayStatus === "recording" && (
            <div
              role="meter"
              aria-label={t("recording:level")}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(level * 100)}
              className="h-1.5 w-16 overflow-hidden rounded bg-gray-200"
            >
              <div className="h-full bg-primary" style={{ width: `${Math.max(0, Math.min(1, level)) * 100}%` }} />
            </div>
          )}
        </div>
        <div className="flex items-center gap-2">
          <RecordingSourcePicker locked={pendingAction !== null || (session !== null && displayStatus !== "paused")} />
          {session ? (
            <>
              {displayStatus === "paused" ? (
                <Button variant="secondary" size="sm" disabled={busy} onClick={() => void resume()}>
                  {pendingAction === "resume" ? spinner : <Play size={16} aria-hidden />} {t("recording:resume")}
                </Button>
              ) : (
                <Button variant="secondary" size="sm" disabled={busy} onClick={() => void pause()}>
                  {pendingAction === "pause" ? spinner : <Pause size={16} aria-hidden />} {t("recording:pause")}
                </Button>
              )}
              <Button size="sm" disabled={busy} onClick={stop}>
                {pendingAction === "stop" || displayStatus === "finishing" ? spinner : <Square size={16} aria-hidden />}{" "}
                {t("recording:stop")}
              </Button>
            </>
          ) : (
            <Button size="sm" disabled={busy} onClick={() => void start()}>
              {pendingAction === "start" ? spinner : <Mic size={16} aria-hidden />} {t("recording:start")}
            </Button>
          )}
        </div>
      </header>
      {session ? (
        <div
          ref={listRef}
          aria-live="polite"
          data-testid="recording-segments"
          className="min-h-0 flex-1 select-text overflow-y-auto px-4 py-3"
          onScroll={computeFollow}
          onFocus={() => {
            focused.current = true;
            setFollow(false);
          }}
          onBlur={() => {
            focused.current = false;
            computeFollow();
          }}
        >
          {segments.map((segment, index) => (
            <div key={segment.startMs} className="flex gap-3 py-1">
              <span className="w-14 shrink-0 pt-0.5 text-xs tabular-nums text-gray-500">
                {format_recording_clock(segment.startMs)}
              </span>
              <EditableParagraph
                groupIndex={index}
                text={segment.text}
                readOnly={displayStatus === "finishing"}
                onSave={(text) => saveEdit(segment.startMs, text)}
                className="min-w-0 flex-1 text-sm leading-6"
              />
            </div>
          ))}
          {recognising && (
            <div className="flex items-center gap-2 py-1 pl-[68px] text-sm text-gray-500">
              <Loader2 size={14} className="animate-spin" aria-hidden /> {t("recording:recognizing")}
            </div>
          )}
        </div>
      ) : (
        <div className="flex flex-1 flex-col items-center justify-center gap-3 text-gray-500">
          <Mic size={48} aria-hidden />
          <p className="text-sm">{t("recording:empty")}</p>
        </div>
      )}
    </div>
  );
}
