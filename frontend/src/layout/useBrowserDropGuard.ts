import { useEffect } from "react";

/**
 * Keeps the web view from navigating to a file dropped on the page. The desktop window reports
 * drops with their paths through the shell (see useWindowFileDrop); a browser gives the page no
 * paths, so there a drop simply does nothing and the import card is the way in.
 */
export function useBrowserDropGuard(): void {
  useEffect(() => {
    const hasFiles = (e: DragEvent) => Boolean(e.dataTransfer?.types?.includes("Files"));
    const prevent = (e: DragEvent) => {
      if (hasFiles(e)) e.preventDefault();
    };
    window.addEventListener("dragover", prevent);
    window.addEventListener("drop", prevent);
    return () => {
      window.removeEventListener("dragover", prevent);
      window.removeEventListener("drop", prevent);
    };
  }, []);
}
