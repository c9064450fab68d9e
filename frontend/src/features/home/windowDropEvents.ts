// Drag-and-drop of the desktop window, reported by the window shell: enter once per drag (the
// pointer's moves are not reported), leave, and the drop with the dropped paths.
export const WINDOW_DRAG_ENTER = "window://drag-enter";
export const WINDOW_DRAG_DROP = "window://drag-drop";
export const WINDOW_DRAG_LEAVE = "window://drag-leave";

export interface WindowDragPayload {
  paths?: string[];
}
