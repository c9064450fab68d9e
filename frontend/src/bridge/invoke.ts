import { command_limit_ms } from "./commandLimits";
import { AppCommandError, CommandTimeoutError, to_app_command_error } from "./errors";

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
 * dispatch string), the transport failed, or no answer came within the command's limit
 * (`command_limit_ms`): then with a CommandTimeoutError, whose `late` still settles with the
 * answer when it comes.
 */
export function invoke_command<T = unknown>(name: string, args?: CommandArgs): Promise<T> {
  const answer = send_command<T>(name, args);
  const limit = command_limit_ms(name, args);
  if (limit === null) return answer;
  return new Promise<T>((resolve, reject) => {
    // The request is not aborted: it may have reached the back end, and its answer tells
    // whether the change was made after all.
    const timer = setTimeout(() => reject(new CommandTimeoutError(name, limit, answer)), limit);
    answer.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (failure: unknown) => {
        clearTimeout(timer);
        reject(failure);
      },
    );
  });
}

async function send_command<T>(name: string, args?: CommandArgs): Promise<T> {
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
