import { AppCommandError, to_app_command_error } from "./errors";

export type CommandArgs = Record<string, unknown>;

async function read_body(response: Response): Promise<unknown> {
  const text = await response.text();
  if (text === "") return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

/**
 * Calls a back-end command over the local bridge. Resolves with the JSON result; rejects only with
 * an AppCommandError, whether the back end refused the call (HTTP 400 with an AppError record or a
 * dispatch string) or the transport failed.
 */
export async function invoke_command<T = unknown>(name: string, args?: CommandArgs): Promise<T> {
  let response: Response;
  try {
    response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      credentials: "same-origin",
      body: JSON.stringify(args ?? {}),
    });
  } catch (failure) {
    throw to_app_command_error(failure);
  }
  let body: unknown;
  try {
    body = await read_body(response);
  } catch (failure) {
    throw to_app_command_error(failure);
  }
  if (response.ok) return body as T;
  if (response.status === 400) throw to_app_command_error(body);
  const detail = typeof body === "string" && body.trim() !== "" ? body : `HTTP ${response.status}`;
  throw new AppCommandError("400900", `${detail}`.trim());
}
