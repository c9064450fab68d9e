import { Copy, Minus, PanelLeft, Square, X } from "lucide-react";
import { useCallback, useEffect, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { windowFacility } from "../bridge/facilities";
import { error_message_of } from "../bridge/errors";
import { log_ui } from "../bridge/log";
import { current_host } from "../platform/host";
import { useLayoutStore } from "../stores/layout";

function report(error: unknown): void {
  log_ui("warn", "[app][ui] window_action_failed", { error: error_message_of(error) });
}

export function TitleBar() {
  const { t } = useTranslation("common");
  const expanded = useLayoutStore((s) => s.isSidebarExpanded);
  const toggleSidebar = useLayoutStore((s) => s.toggleSidebar);
  const [maximized, setMaximized] = useState(false);

  const readMaximized = useCallback(async () => {
    if (!current_host().hasBackend) return;
    try {
      setMaximized(Boolean(await windowFacility.isMaximized()));
    } catch (error) {
      report(error);
    }
  }, []);

  useEffect(() => {
    void readMaximized();
    const onResize = () => void readMaximized();
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, [readMaximized]);

  const run = (action: () => Promise<unknown>) => () => {
    if (!current_host().hasBackend) return;
    action().catch(report);
  };

  // The bar itself is the drag region; its buttons are not.
  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest("button") || !current_host().hasBackend) return;
    if (event.detail === 2) {
      windowFacility.internalToggleMaximize().then(readMaximized, report);
    } else {
      windowFacility.startDragging().catch(report);
    }
  };

  const sideLabel = expanded ? t("window.collapseNavigation") : t("window.expandNavigation");
  const buttonClass = "flex h-full items-center px-4 text-gray-600 hover:bg-gray-200/60";
  return (
    <div
      data-drag-region
      onMouseDown={onMouseDown}
      className="absolute inset-x-0 top-0 z-50 h-[38px] select-none bg-[rgb(255_255_255/0.004)]"
    >
      <button
        type="button"
        title={sideLabel}
        aria-label={sideLabel}
        onClick={toggleSidebar}
        className="absolute left-2 top-2 flex h-10 w-10 items-center justify-center rounded-md text-gray-600 hover:bg-gray-200/60"
      >
        <PanelLeft size={18} aria-hidden />
      </button>
      <div className="absolute right-0 top-0 flex h-[38px]">
        <button
          type="button"
          title={t("window.minimize")}
          aria-label={t("window.minimize")}
          className={buttonClass}
          onClick={run(windowFacility.minimize)}
        >
          <Minus size={16} aria-hidden />
        </button>
        <button
          type="button"
          title={maximized ? t("window.restore") : t("window.maximize")}
          aria-label={maximized ? t("window.restore") : t("window.maximize")}
          className={buttonClass}
          onClick={run(() => windowFacility.toggleMaximize().then(readMaximized))}
        >
          {maximized ? <Copy size={14} aria-hidden /> : <Square size={14} aria-hidden />}
        </button>
        <button
          type="button"
          title={t("window.close")}
          aria-label={t("window.close")}
          className="group flex h-full items-center px-4 text-gray-600 hover:bg-danger hover:text-white"
          onClick={run(windowFacility.hide)}
        >
          <X size={16} aria-hidden />
        </button>
      </div>
    </div>
  );
}
