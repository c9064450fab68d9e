import { Copy, ExternalLink } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { call_command, type McpServerInfo } from "../../bridge/commands";
import { command_error_text, error_message_of } from "../../bridge/errors";
import { copy_text_to_clipboard, open_external_url } from "../../bridge/helpers";
import { log_ui } from "../../bridge/log";
import { SITE_BASE_URL } from "../../config/build";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";

export const MCP_TUTORIAL_URL = `${SITE_BASE_URL}/docs/mcp`;
export const MCP_SETUP_GUIDE_URL = `${SITE_BASE_URL}/docs/mcp-setup.md`;

/** Switches the local MCP server and offers the prompt that connects an agent to it. */
export default function McpScreen() {
  const { t } = useTranslation("mcp");
  const inShell = current_host().hasBackend;
  const [enabled, setEnabled] = useState(false);
  const [serverInfo, setServerInfo] = useState<McpServerInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [toggling, setToggling] = useState(false);
  const [openingTutorial, setOpeningTutorial] = useState(false);
  // Re-entry guards that hold before React re-renders.
  const busy = useRef(false);
  const opening = useRef(false);

  useEffect(() => {
    if (!inShell) {
      setLoading(false);
      return;
    }
    let left = false;
    Promise.all([call_command("get_mcp_settings"), call_command("get_mcp_server_info")])
      .then(([settings, info]) => {
        if (left) return;
        setEnabled(settings.enabled);
        setServerInfo(info);
      })
      .catch((failure: unknown) => {
        if (!left) toast.error(command_error_text(failure));
      })
      .finally(() => {
        if (!left) setLoading(false);
      });
    return () => {
      left = true;
    };
  }, [inShell]);

  const url = serverInfo?.url ?? null;
  const prompt = useMemo(
    () => t("agentPrompt", { docUrl: MCP_SETUP_GUIDE_URL, mcpUrl: url ?? t("urlPlaceholder") }),
    [t, url],
  );
  const running = serverInfo?.running === true;
  const switchDisabled = !inShell || loading || toggling;

  const toggle = async () => {
    if (switchDisabled || busy.current) return;
    busy.current = true;
    const next = !enabled;
    setEnabled(next);
    setToggling(true);
    try {
      const saved = await call_command("set_mcp_enabled", { enabled: next });
      setEnabled(saved.enabled);
    } catch (failure) {
      setEnabled(!next);
      toast.error(command_error_text(failure));
      setToggling(false);
      busy.current = false;
      return;
    }
    try {
      setServerInfo(await call_command("get_mcp_server_info"));
    } catch (failure) {
      toast.error(command_error_text(failure));
    }
    setToggling(false);
    busy.current = false;
  };

  const copyPrompt = async () => {
    if (!url) return;
    try {
      await copy_text_to_clipboard(prompt);
      toast.success(t("copied"));
    } catch (failure) {
      toast.error(command_error_text(failure));
    }
  };

  const openTutorial = async () => {
    if (!inShell || opening.current) return;
    opening.current = true;
    setOpeningTutorial(true);
    try {
      await open_external_url(MCP_TUTORIAL_URL);
      log_ui("info", "[mcp][ui] tutorial_opened");
    } catch (failure) {
      log_ui("warn", "[mcp][ui] tutorial_open_failed", { error: error_message_of(failure) });
      toast.error(t("openTutorialFailed"));
    }
    opening.current = false;
    setOpeningTutorial(false);
  };

  const smallButton =
    "inline-flex h-10 items-center gap-1.5 rounded-md px-2 text-sm text-gray-500 hover:text-gray-800 " +
    "disabled:cursor-not-allowed disabled:hover:text-gray-500";

  return (
    <section data-screen="mcp" className="flex min-h-0 flex-1 flex-col overflow-y-auto px-8 pb-8 pt-3">
      <div className="mx-auto w-full max-w-[56rem]">
        <p className="mb-4 flex min-h-10 items-center text-sm text-gray-500">{t("description")}</p>
        <div className="rounded-xl border border-gray-200 bg-surface">
          <div className="flex items-center justify-between gap-4 p-5">
            <div className="min-w-0">
              <div className="flex items-center gap-2">
                <h2 className="text-base font-medium text-gray-900">{t("enable")}</h2>
                <span
                  data-testid="mcp-status"
                  data-running={running}
                  className={`inline-flex items-center gap-1.5 text-xs ${running ? "text-blue-600" : "text-gray-500"}`}
                >
                  <span aria-hidden className={`h-1.5 w-1.5 rounded-full ${running ? "bg-blue-600" : "bg-gray-400"}`} />
                  {running ? t("running") : t("stopped")}
                </span>
              </div>
              <p className="mt-1 text-sm text-gray-500">{t("enableDescription")}</p>
            </div>
            <button
              type="button"
              aria-label={t("toggle")}
              aria-pressed={enabled}
              disabled={switchDisabled}
              onClick={() => void toggle()}
              className={`relative h-7 w-12 shrink-0 rounded-full transition-colors disabled:cursor-not-allowed disabled:opacity-70 ${
                enabled ? "bg-blue-600" : "bg-gray-300"
              }`}
            >
              <span
                aria-hidden
                className={`absolute left-1 top-1 h-5 w-5 rounded-full bg-white shadow transition-transform ${
                  enabled ? "translate-x-5" : "translate-x-0"
                }`}
              />
            </button>
          </div>
          <div className="mx-5 h-px bg-gray-200" />
          <div className="p-5">
            <div className="mb-2 flex min-h-10 items-center justify-between gap-2">
              <h2 className="text-base font-medium text-gray-900">{t("agentPromptLabel")}</h2>
              <div className="flex items-center gap-1">
                <button
                  type="button"
                  className={smallButton}
                  disabled={openingTutorial}
                  onClick={() => void openTutorial()}
                >
                  <ExternalLink size={14} aria-hidden />
                  {openingTutorial ? t("opening") : t("tutorial")}
                </button>
                <button type="button" className={smallButton} disabled={!url} onClick={() => void copyPrompt()}>
                  <Copy size={14} aria-hidden />
                  {t("copyPrompt")}
                </button>
              </div>
            </div>
            <p
              data-testid="mcp-prompt"
              className="select-text break-words rounded-lg border border-gray-200 bg-gray-50 px-4 py-3 text-sm leading-7 text-gray-700"
            >
              {prompt}
            </p>
          </div>
        </div>
      </div>
    </section>
  );
}
