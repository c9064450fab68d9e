// Links in model output: only plain web addresses survive, normalised, without credentials.

// eslint-disable-next-line no-control-regex
const CONTROL_OR_SPACE = /[\u0000-\u0020\u007f]/;

/** The normalised URL when the target is a plain http(s) address, else null. */
export function safe_link_url(target: string): string | null {
  if (!/^https?:\/\//i.test(target) || CONTROL_OR_SPACE.test(target)) return null;
  let url: URL;
  try {
    url = new URL(target);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (url.username !== "" || url.password !== "") return null;
  return url.href;
}
