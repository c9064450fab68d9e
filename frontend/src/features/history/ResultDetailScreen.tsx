import { X } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate, useParams } from "react-router";
import { call_command, type HistoryRecord, type SegmentTextEdit } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { focus_if_lost } from "../../lib/focus";
import { current_host } from "../../platform/host";
import { Button } from "../../components/Button";
import { AiGenerateControl } from "../ai/AiGenerateControl";
import { useAiContentController } from "../ai/aiContentController";
import { ModelHintBanner } from "./ModelHintBanner";
import { TranscriptPanel } from "./TranscriptPanel";
import { apply_stored, on_stored, rename_speaker, save_segment_texts } from "./transcriptChanges";
import { in_order } from "./transcriptQueue";
import { cached_number_label, speaker_color_map } from "./transcriptText";

// The renderer of AI documents (formulas, diagrams) loads only when a document is shown.
const AiContentPanel = lazy(() => import("../ai/AiContentPanel").then((m) => ({ default: m.AiContentPanel })));

function ResultDetail({ taskId }: { taskId: string }) {
  const { t } = useTranslation("history");
  const navigate = useNavigate();
  const location = useLocation();
  const [record, setRecord] = useState<HistoryRecord | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [retry, setRetry] = useState(0);
  const inShell = current_host().hasBackend;
  const heading = useRef<HTMLHeadingElement>(null);
  const ai = useAiContentController(taskId);
  const showAi = ai.state.current_result !== null || ai.generating;
  // Only the AI panel reads these; the transcript keeps its own.
  const speakerColors = useMemo(
    () =>
      record && showAi
        ? speaker_color_map(
            record.segments,
            cached_number_label((n) => t("speakerNumber", { number: n })),
          )
        : new Map(),
    [record, t, showAi],
  );

  useEffect(() => {
    if (!inShell) return;
    let cancelled = false;
    setRecord(null);
    setError(null);
    setLoading(true);
    // After the changes still on their way: they are part of what the store holds.
    in_order(taskId, () => call_command("get_transcription_result", { taskId })).then(
      (answer) => {
        if (cancelled) return;
        setRecord(answer);
        setLoading(false);
      },
      (failure) => {
        if (cancelled) return;
        setError(command_error_text(failure));
        setLoading(false);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [taskId, retry, inShell]);

  // Opened from a row of a list that is gone now: the screen's title holds the focus until the
  // transcript comes, whose own title takes it over.
  useEffect(() => {
    focus_if_lost(heading.current);
  }, []);

  const from = (location.state as { from?: unknown } | null)?.from;
  const close = useCallback(() => navigate(from === "/" || from === "/history" ? from : "/history"), [navigate, from]);

  // Every change goes through the transcript's queue, and the page takes over what the store holds
  // once it answers (a late answer included): the page then holds what the store holds, in the
  // same order. It is drawn at once, before the saved draft is let go: a draft is dropped in a
  // render of its own, which would otherwise show the text from before the save for a frame.
  useEffect(
    () =>
      on_stored(taskId, (values) =>
        flushSync(() => setRecord((r) => r && { ...r, segments: apply_stored(r.segments, values) })),
      ),
    [taskId],
  );
  const onSegmentTextsChange = useCallback((edits: SegmentTextEdit[]) => save_segment_texts(taskId, edits), [taskId]);
  const onSpeakerNameChange = useCallback(
    async (segmentIds: string[], name: string, applyToAll: boolean) => {
      await rename_speaker(taskId, segmentIds, name, applyToAll);
    },
    [taskId],
  );

  if (record === null) {
    return (
      <div className="flex flex-col">
        <div className="flex h-10 items-center justify-between">
          <h1 ref={heading} tabIndex={-1} className="text-base font-semibold text-gray-900 outline-none">
            {t("result")}
          </h1>
          <button
            type="button"
            aria-label={t("close")}
            title={t("close")}
            onClick={close}
            className="inline-flex h-8 w-8 items-center justify-center rounded-md text-gray-600 hover:bg-gray-100"
          >
            <X size={16} />
          </button>
        </div>
        {!inShell ? (
          <p className="text-sm text-gray-500">{t("previewUnavailable")}</p>
        ) : loading ? (
          <p className="text-sm text-gray-500">{t("loadingResult")}</p>
        ) : error !== null ? (
          <div role="alert" className="flex items-center gap-3 rounded-lg border border-red-200 bg-red-50 p-3 text-sm">
            <span className="flex-1 text-red-700">{error}</span>
            <Button size="sm" variant="secondary" onClick={() => setRetry((n) => n + 1)}>
              {t("retry")}
            </Button>
          </div>
        ) : null}
      </div>
    );
  }

  return (
    <>
      <ModelHintBanner />
      {ai.queryError !== null && (
        <div
          role="alert"
          className="mb-3 flex items-center gap-3 rounded-lg border border-red-200 bg-red-50 p-3 text-sm"
        >
          <span className="flex-1 text-red-700">{ai.queryError}</span>
          <Button size="sm" variant="secondary" onClick={ai.retry}>
            {t("retry")}
          </Button>
        </div>
      )}
      <div className="relative flex min-h-0 flex-1 gap-4">
        {showAi && (
          <Suspense fallback={<div className="flex-[65]" />}>
            <AiContentPanel
              fileName={record.file_name}
              speakerColors={speakerColors}
              result={ai.state.current_result}
              draft={ai.state.draft}
              thinking={ai.state.thinking}
              progress={ai.state.progress}
              generating={ai.generating}
            />
          </Suspense>
        )}
        <div className={`flex min-h-0 min-w-0 ${showAi ? "flex-[35]" : "flex-1"}`}>
          <TranscriptPanel
            record={record}
            onSegmentTextsChange={onSegmentTextsChange}
            onSpeakerNameChange={onSpeakerNameChange}
            onClose={close}
          />
        </div>
        <AiGenerateControl controller={ai} />
      </div>
    </>
  );
}

export default function ResultDetailScreen() {
  const { taskId = "" } = useParams();
  return (
    <section data-screen="result-detail" className="flex min-h-0 flex-1 flex-col px-6 pb-6 pt-3">
      {/* A different record mounts a fresh screen: nothing carries over. */}
      <ResultDetail key={taskId} taskId={taskId} />
    </section>
  );
}
