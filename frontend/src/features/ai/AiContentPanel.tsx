import { Copy, Download, Loader2 } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { clipboardFacility } from "../../bridge/facilities";
import { command_error_text } from "../../bridge/errors";
import { current_ui_locale } from "../../i18n";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { ai_export_file_name, save_markdown_export } from "../export/markdownExport";
import { AiMarkdown } from "./AiMarkdown";
import { AiOutlineNav } from "./AiOutlineNav";
import { thinking_preview } from "./thinkingPreview";
import type { AiProgress, AiResult } from "./types";

export interface AiContentPanelProps {
  fileName: string;
  speakerColors: ReadonlyMap<string, string>;
  result: AiResult | null;
  draft: string | null;
  thinking: string | null;
  progress: AiProgress | null;
  generating: boolean;
}

function IconButton({
  label,
  disabled,
  onClick,
  children,
}: {
  label: string;
  disabled: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={onClick}
      className="inline-flex h-8 w-8 items-center justify-center rounded-md text-gray-600 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-50"
    >
      {children}
    </button>
  );
}

export function AiContentPanel({
  fileName,
  speakerColors,
  result,
  draft,
  thinking,
  progress,
  generating,
}: AiContentPanelProps) {
  const { t } = useTranslation("ai");
  const inShell = current_host().hasBackend;
  const [exporting, setExporting] = useState(false);
  const [railVisible, setRailVisible] = useState(false);
  const area = useRef<HTMLDivElement>(null);

  const showDraft = generating && !!draft;
  const shown = showDraft ? draft : (result?.markdown ?? "");

  const copy = async () => {
    if (!result) return;
    try {
      await clipboardFacility.writeText(result.markdown);
      toast.success(t("copied"));
    } catch {
      toast.error(t("copyFailed"));
    }
  };

  const exportMarkdown = async () => {
    if (!result || exporting) return;
    setExporting(true);
    try {
      const name = ai_export_file_name(fileName, t("defaultFileName"), t("fileSuffix"));
      if (await save_markdown_export(result.markdown, name, t("export"), t("markdownFilter"))) {
        toast.success(t("exported"));
      }
    } catch (failure) {
      toast.error(command_error_text(failure));
    } finally {
      setExporting(false);
    }
  };

  const status =
    progress?.stage === "outlining"
      ? t("outlining")
      : progress?.stage === "section"
        ? t("organizingSection", { index: progress.index, total: progress.total })
        : t("generating");

  const meta = result
    ? [
        result.provider === "byok" ? result.byok_provider_name || t("byok") : t("official"),
        result.model,
        new Intl.DateTimeFormat(current_ui_locale(), { dateStyle: "short", timeStyle: "short" }).format(
          new Date(result.generated_at_ms),
        ),
      ].join(" · ")
    : "";

  return (
    <section
      aria-label={t("title")}
      data-ai-panel=""
      className="flex min-h-0 min-w-0 flex-[65] flex-col overflow-hidden rounded-lg border border-gray-200 bg-surface"
    >
      <header className="flex h-11 items-center justify-between border-b border-gray-200 px-4">
        <h2 className="text-sm font-semibold text-gray-900">{t("title")}</h2>
        <div className="flex items-center gap-1">
          <IconButton label={t("copy")} disabled={!inShell || !result} onClick={() => void copy()}>
            <Copy size={16} />
          </IconButton>
          <IconButton
            label={t("export")}
            disabled={!inShell || !result || exporting}
            onClick={() => void exportMarkdown()}
          >
            {exporting ? <Loader2 size={16} className="animate-spin" /> : <Download size={16} />}
          </IconButton>
        </div>
      </header>
      <div className="relative min-h-0 flex-1">
        <div ref={area} className={`h-full overflow-y-auto px-6 py-4 ${railVisible ? "pr-10" : ""}`}>
          <div className="mx-auto max-w-[640px]">
            {generating && (
              <div role="status" className="mb-4">
                <p className="flex items-center gap-2 text-sm text-gray-800">
                  <Loader2 size={14} className="animate-spin" />
                  {status}
                </p>
                <p className="mt-1 text-xs text-gray-500">{t("generatingHint")}</p>
              </div>
            )}
            {generating && !!thinking && (
              <details className="group mb-4 rounded-lg border border-gray-200 px-3 py-2 text-xs text-gray-600">
                <summary className="cursor-pointer select-none">
                  {t("thinkingProcess")}
                  <span className="ml-2 text-gray-500 group-open:hidden">{thinking_preview(thinking)}</span>
                </summary>
                <div className="mt-2 max-h-[15rem] overflow-y-auto whitespace-pre-wrap break-words">{thinking}</div>
              </details>
            )}
            {showDraft ? (
              <AiMarkdown markdown={draft} speakerColors={speakerColors} streaming />
            ) : result ? (
              <>
                <p className="mb-3 text-xs text-gray-500" data-ai-meta="">
                  {meta}
                </p>
                <AiMarkdown markdown={result.markdown} speakerColors={speakerColors} streaming={false} />
              </>
            ) : null}
          </div>
        </div>
        <AiOutlineNav area={area} content={shown} onVisibleChange={setRailVisible} />
      </div>
    </section>
  );
}
