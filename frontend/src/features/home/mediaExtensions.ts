/** The extensions the back end imports; the page uses them only as the file dialog's filter. */
// prettier-ignore
export const SUPPORTED_MEDIA_EXTENSIONS = [
  "wav", "mp3", "flac", "aac", "m4a", "m4b", "ogg", "opus", "mka", "wma", "amr", "awb", "aif", "aiff", "aifc",
  "caf", "mp4", "m4v", "mov", "mkv", "webm", "avi", "flv", "3gp", "ts", "mts", "m2ts", "mpg", "mpeg", "vob",
] as const;
