import { Check, Pause, Play } from "lucide-react";
import { forwardRef, useEffect, useImperativeHandle, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { call_command } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { log_ui } from "../../bridge/log";
import { current_host } from "../../platform/host";
import { MENU_ITEM_FOCUS, MenuPanel } from "../../components/MenuPanel";
import { useMenuKeys } from "../../components/useMenuKeys";
import { format_clock } from "./transcriptText";

export interface SourcePlayerHandle {
  playFrom: (ms: number) => void;
}

export interface SourcePlayerProps {
  taskId: string;
  filePath: string;
  onTime: (ms: number) => void;
  /** Drawn at the right end of the bar (the follow button). */
  trailing?: ReactNode;
}

/** The page's address of a file the back end allowed for playback. */
export const asset_url = (path: string) => `/asset/${encodeURIComponent(path)}`;

const RATES = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;
const SKIP_SECONDS = 10;

function SkipIcon({ forward }: { forward: boolean }) {
  return (
    <svg viewBox="0 0 24 24" width={18} height={18} aria-hidden className={forward ? "-scale-x-100" : undefined}>
      <path d="M4 12a8 8 0 1 0 2.34-5.66" fill="none" stroke="currentColor" strokeWidth={1.6} strokeLinecap="round" />
      <path d="M6 2.5v4h4" fill="none" stroke="currentColor" strokeWidth={1.6} strokeLinecap="round" />
      <text
        x="12"
        y="15.5"
        textAnchor="middle"
        fontSize="8"
        fill="currentColor"
        className={forward ? "-scale-x-100 [transform-origin:12px_12px]" : undefined}
      >
        10
      </text>
    </svg>
  );
}

function PlaybackRateMenu({
  rate,
  disabled,
  onRate,
}: {
  rate: number;
  disabled: boolean;
  onRate: (r: number) => void;
}) {
  const { t } = useTranslation("history");
  const [open, setOpen] = useState(false);
  const { button, menu, onButtonKeyDown, onMenuKeyDown } = useMenuKeys(open, setOpen);
  const root = useRef<HTMLDivElement>(null);
  return (
    <div
      ref={root}
      className="relative"
      onMouseEnter={() => !disabled && setOpen(true)}
      onMouseLeave={() => setOpen(false)}
      onBlur={(e) => {
        if (!root.current?.contains(e.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <button
        ref={button}
        type="button"
        disabled={disabled}
        // The rate the button shows is part of its name, after the label.
        aria-label={`${t("playbackSpeed")} ${rate}×`}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        onKeyDown={onButtonKeyDown}
        className="h-7 rounded px-2 text-xs tabular-nums text-gray-700 hover:bg-gray-100 disabled:opacity-40"
      >
        {rate}×
      </button>
      {open && (
        <MenuPanel
          ref={menu}
          role="menu"
          onKeyDown={onMenuKeyDown}
          className="absolute left-0 top-full z-30 min-w-[88px]"
        >
          {RATES.map((r) => (
            <button
              key={r}
              type="button"
              role="menuitemradio"
              aria-checked={r === rate}
              tabIndex={-1}
              onClick={() => {
                onRate(r);
                setOpen(false);
                button.current?.focus();
              }}
              className={`flex w-full items-center justify-between gap-2 rounded px-2 py-1 text-xs text-gray-800 hover:bg-gray-100 ${MENU_ITEM_FOCUS}`}
            >
              {r}×{r === rate && <Check size={12} aria-hidden />}
            </button>
          ))}
        </MenuPanel>
      )}
    </div>
  );
}

/** Plays the record's source through an audio element, video records included. */
export const SourcePlayer = forwardRef<SourcePlayerHandle, SourcePlayerProps>(function SourcePlayer(
  { taskId, filePath, onTime, trailing },
  ref,
) {
  const { t } = useTranslation("history");
  const audio = useRef<HTMLAudioElement>(null);
  const [source, setSource] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [duration, setDuration] = useState(0);
  const [time, setTime] = useState(0);
  const [playing, setPlaying] = useState(false);
  const [rate, setRate] = useState(1);
  const disabled = source === null || error !== null;

  useEffect(() => {
    if (!current_host().hasBackend) return;
    let cancelled = false;
    setSource(null);
    setError(null);
    call_command("allow_source_playback", { taskId }).then(
      (path) => !cancelled && setSource(asset_url(path)),
      (failure) => !cancelled && setError(command_error_text(failure)),
    );
    return () => {
      cancelled = true;
    };
  }, [taskId, filePath]);

  const seek = (seconds: number) => {
    const media = audio.current;
    if (disabled || !media) return;
    const t = duration > 0 ? Math.min(Math.max(seconds, 0), duration) : Math.max(seconds, 0);
    media.currentTime = t;
    setTime(t);
    onTime(t * 1000);
  };

  useImperativeHandle(ref, () => ({
    playFrom: (ms: number) => {
      const media = audio.current;
      if (disabled || !media) return;
      media.currentTime = ms / 1000;
      media.play().catch(() => undefined);
    },
  }));

  const hours = duration >= 3600;
  const buttonClass =
    "inline-flex h-8 w-8 items-center justify-center rounded-md text-gray-700 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-40";
  return (
    <div className="flex h-10 shrink-0 items-center gap-1 border-b border-gray-200 px-3">
      <audio
        ref={audio}
        src={source ?? undefined}
        preload="metadata"
        onLoadedMetadata={(e) => {
          const d = e.currentTarget.duration;
          setDuration(Number.isFinite(d) ? d : 0);
          e.currentTarget.playbackRate = rate;
        }}
        onDurationChange={(e) => setDuration(Number.isFinite(e.currentTarget.duration) ? e.currentTarget.duration : 0)}
        onTimeUpdate={(e) => {
          setTime(e.currentTarget.currentTime);
          onTime(e.currentTarget.currentTime * 1000);
        }}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onError={(e) => {
          const mediaError = e.currentTarget.error;
          if (!mediaError || source === null) return;
          setError(
            mediaError.code === MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED
              ? t("sourceUnsupported")
              : t("sourcePlaybackFailed"),
          );
          log_ui("warn", "[history][ui] source_playback_failed", {
            task_id: taskId,
            media_error: mediaError.code,
            detail: mediaError.message,
          });
        }}
      />
      <button
        type="button"
        className={buttonClass}
        disabled={disabled}
        aria-label={t("skipBackward")}
        title={t("skipBackward")}
        onClick={() => seek((audio.current?.currentTime ?? 0) - SKIP_SECONDS)}
      >
        <SkipIcon forward={false} />
      </button>
      <button
        type="button"
        className={buttonClass}
        disabled={disabled}
        aria-label={playing ? t("pause") : t("play")}
        title={playing ? t("pause") : t("play")}
        onClick={() => {
          const media = audio.current;
          if (!media) return;
          if (media.paused) media.play().catch(() => undefined);
          else media.pause();
        }}
      >
        {playing ? <Pause size={18} /> : <Play size={18} />}
      </button>
      <button
        type="button"
        className={buttonClass}
        disabled={disabled}
        aria-label={t("skipForward")}
        title={t("skipForward")}
        onClick={() => seek((audio.current?.currentTime ?? 0) + SKIP_SECONDS)}
      >
        <SkipIcon forward />
      </button>
      {/* The clock's digits are tabular so that it does not shift as it runs; it keeps the page's font. */}
      <span
        className={`min-w-0 truncate px-2 text-xs ${error ? "text-red-600" : "tabular-nums text-gray-600"}`}
        title={error ?? undefined}
        data-player-time
      >
        {error ?? `${format_clock(time * 1000, hours)} / ${format_clock(duration * 1000, hours)}`}
      </span>
      <PlaybackRateMenu
        rate={rate}
        disabled={disabled}
        onRate={(r) => {
          setRate(r);
          if (audio.current) audio.current.playbackRate = r;
        }}
      />
      {/* Beside an AI result the bar is narrow: the follow label is cut first, the clock stays whole. */}
      <div className="ml-auto min-w-0 shrink-[100]">{trailing}</div>
    </div>
  );
});
