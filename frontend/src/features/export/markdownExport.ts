import { current_host } from "../../platform/host";
import { fileAccess } from "./fileAccess";

export { ai_export_file_name } from "./fileNames";

/**
 * Saves Markdown through the save dialog, UTF-8 without a byte order mark. True when written;
 * false outside the shell or when cancelled. Failures reject, for the caller's error toast.
 */
export async function save_markdown_export(
  markdown: string,
  defaultName: string,
  title: string,
  filterName: string,
): Promise<boolean> {
  if (!current_host().hasBackend) return false;
  const path = await fileAccess.pickSavePath(title, defaultName, { name: filterName, extensions: ["md"] });
  if (!path) return false;
  await fileAccess.write(path, new TextEncoder().encode(markdown));
  return true;
}
