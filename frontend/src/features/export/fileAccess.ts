// The window shell's file facilities an export needs. Writing is allowed only inside what the
// user picked in a dialog (the chosen file, or the chosen folder).
import { call_command } from "../../bridge/commands";
import type { DialogFilter } from "../../bridge/facilities";

function to_base64(bytes: Uint8Array): string {
  let binary = "";
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(binary);
}

export const fileAccess = {
  pickSavePath: (title: string, defaultPath: string, filter: DialogFilter) =>
    call_command("plugin:dialog|save", { title, defaultPath, filters: [filter] }),
  pickFolder: async (title: string): Promise<string | null> => {
    const picked = await call_command("plugin:dialog|open", { title, directory: true, multiple: false });
    return Array.isArray(picked) ? (picked[0] ?? null) : picked;
  },
  exists: (path: string) => call_command("plugin:fs|exists", { path }),
  join: (folder: string, name: string) => call_command("plugin:path|join", { paths: [folder, name] }),
  /** Replaces an existing file unless `createNew`, which fails instead. */
  write: (path: string, bytes: Uint8Array, createNew = false) =>
    call_command("plugin:fs|write_file", { path, data: to_base64(bytes), encoding: "base64", createNew }),
};
