import { fileAccess } from "./fileAccess";
import { numbered_file_name, safe_export_base } from "./fileNames";
import type { ExportFormat } from "./exportBytes";

/**
 * Writes an export into a folder under the record's name, numbered " (2)", " (3)", … past the
 * files already there. The write itself refuses to replace a file that appeared since the test,
 * so no file is ever overwritten. Answers the path written.
 */
export async function write_export_file_unique(
  folder: string,
  name: string,
  fallback: string,
  format: ExportFormat,
  bytes: Uint8Array,
): Promise<string> {
  const base = safe_export_base(name, fallback);
  for (let n = 1; ; n += 1) {
    const candidate = await fileAccess.join(folder, numbered_file_name(base, format, n));
    if (await fileAccess.exists(candidate)) continue;
    await fileAccess.write(candidate, bytes, true);
    return candidate;
  }
}
