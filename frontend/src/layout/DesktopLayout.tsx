import { lazy, Suspense, useEffect, useRef, useState, type CSSProperties } from "react";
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
import { TITLE_BAR_HEIGHT, TitleBar } from "./TitleBar";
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

// Where the screens' content begins: the panel's top border and padding, under the title bar.
const CONTENT_TOP = 32;
// Between a message's lower edge and what the layout moves below it.
const MESSAGE_GAP = 2;

/**
 * Room for a message: `clear` is where a panel may begin below it (0 without a message), `push`
 * how far the sidebar and the screens move down. A message of one line ends above the content and
 * moves nothing; each further line moves the content by its height, so the message never lies
 * over a control, whatever its length, the language or the window's size.
 */
function message_room(bottom: number | null): { clear: number; push: number } {
  const clear = bottom === null ? 0 : bottom + MESSAGE_GAP;
  return { clear, push: Math.max(0, clear - CONTENT_TOP) };
}

export function DesktopLayout() {
  const ready = useThemeSync();
  const { pathname } = useLocation();
  const dragging = useWindowFileDrop();
  useBrowserDropGuard();
  useTaskEventSync();
  useDetailRouteCollapse(pathname);
  useLiveRecordingSync();
  const [messageBottom, setMessageBottom] = useState<number | null>(null);
  const { clear, push } = message_room(messageBottom);

  useEffect(() => {
    if (ready) void show_main_window();
  }, [ready]);

  return (
    <div
      className="relative flex h-full flex-col overflow-hidden bg-canvas text-gray-900"
      // Read by the full-window layers (dialogs, overlays) to keep their panels below a message.
      style={{ "--message-clear": `${clear}px` } as CSSProperties}
    >
      {/* First in the document so that Tab reaches its buttons first, as they sit on screen. */}
      {/* It grows with the room made for a message, so that the band beside it drags the window. */}
      <TitleBar height={TITLE_BAR_HEIGHT + push} />
      <div className="flex h-full min-h-0 flex-row" style={push > 0 ? { paddingTop: push } : undefined}>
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
      <ToastViewport onBottomChange={setMessageBottom} />
    </div>
  );
}
