import { lazy, Suspense, useEffect, useRef } from "react";
import { Outlet, useLocation } from "react-router";
import { windowFacility } from "../bridge/facilities";
import { error_message_of } from "../bridge/errors";
import { log_ui } from "../bridge/log";
import { current_host } from "../platform/host";
import { DropOverlay } from "../components/DropOverlay";
import { ToastViewport } from "../components/ToastViewport";
import { useLayoutStore } from "../stores/layout";
import { useThemeSync } from "../stores/theme";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { useBrowserDropGuard } from "./useBrowserDropGuard";
import { useTaskEventSync } from "../features/tasks/useTaskEventSync";
import { useWindowFileDrop } from "../features/home/useWindowFileDrop";
import { ModelSetupOverlay } from "../features/modelSetup/ModelSetupOverlay";
import { useLiveRecordingSync } from "../features/recording/useLiveRecordingSync";

// The start-up update check and its dialog: a chunk of its own, mounted once for the page's life.
const AppUpdateGuard = lazy(() => import("../features/update/AppUpdateGuard"));

async function show_main_window(): Promise<void> {
  if (!current_host().hasBackend) return;
  try {
    await windowFacility.show();
    await windowFacility.setFocus();
  } catch (error) {
    log_ui("warn", "[app][ui] window_show_failed", { error: error_message_of(error) });
  }
}

/** Collapses the sidebar on transcript detail routes and restores it on leaving them. */
function useDetailRouteCollapse(pathname: string): void {
  const remembered = useRef<boolean | null>(null);
  const onDetail = pathname.startsWith("/history/");
  useEffect(() => {
    const store = useLayoutStore.getState();
    if (onDetail && remembered.current === null) {
      remembered.current = store.isSidebarExpanded;
      store.setSidebarExpanded(false);
    } else if (!onDetail && remembered.current !== null) {
      store.setSidebarExpanded(remembered.current);
      remembered.current = null;
    }
  }, [onDetail]);
}

export function DesktopLayout() {
  const ready = useThemeSync();
  const { pathname } = useLocation();
  const dragging = useWindowFileDrop();
  useBrowserDropGuard();
  useTaskEventSync();
  useDetailRouteCollapse(pathname);
  useLiveRecordingSync();

  useEffect(() => {
    if (ready) void show_main_window();
  }, [ready]);

  return (
    <div className="relative flex h-full flex-col overflow-hidden bg-canvas text-gray-900">
      {/* First in the document so that Tab reaches its buttons first, as they sit on screen; the */}
      {/* message, which sits in the bar, comes right after them. */}
      <TitleBar />
      <ToastViewport />
      <div className="flex h-full min-h-0 flex-row">
        <Sidebar />
        <main className="flex min-w-0 flex-1 flex-col overflow-hidden rounded-tl-xl border border-gray-200/90 bg-surface pt-[31px]">
          <Suspense fallback={null}>
            <Outlet />
          </Suspense>
        </main>
      </div>
      {dragging && <DropOverlay />}
      <ModelSetupOverlay />
      <Suspense fallback={null}>
        <AppUpdateGuard />
      </Suspense>
    </div>
  );
}
