// Names of exported files. The proposed name of a save dialog is left as it is (the dialog checks
// it); a file written straight into a folder gets a name any file system takes, and never the
// name of a file that is already there.

/** The record's name without folders and extension; the fallback when nothing remains. */
export function export_base_name(name: string, fallback: string): string {
  const trimmed = name.trim();
  if (trimmed === "") return fallback;
  const last = trimmed.slice(Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\")) + 1);
  const dot = last.lastIndexOf(".");
  const base = dot > 0 ? last.slice(0, dot) : last;
  return base === "" ? fallback : base;
}

export function export_file_name(name: string, fallback: string, extension: string): string {
  return `${export_base_name(name, fallback)}.${extension}`;
}

/** The Markdown file of an AI result: "<base>-<suffix>.md". */
export function ai_export_file_name(name: string, fallback: string, suffix: string): string {
  return `${export_base_name(name, fallback)}-${suffix}.md`;
}

// eslint-disable-next-line no-control-regex
const UNSAFE_CHARACTERS = /[<>:"/\\|?*\u0000-\u001f]/g;
const RESERVED_DEVICE = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\.|$)/i;

/** A base name that is valid on every system the files may travel to. */
export function safe_export_base(name: string, fallback: string): string {
  let base = export_base_name(name, fallback)
    .replace(UNSAFE_CHARACTERS, "_")
    .replace(/[. ]+$/, "");
  if (base === "") base = fallback;
  return RESERVED_DEVICE.test(base) ? `_${base}` : base;
}

/** The n-th candidate name: "base.ext", then "base (2).ext", "base (3).ext", … */
export function numbered_file_name(base: string, extension: string, n: number): string {
  return n < 2 ? `${base}.${extension}` : `${base} (${n}).${extension}`;
}
