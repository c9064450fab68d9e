import { vi } from "vitest";

/** May answer later: a returned promise is awaited before the response is built. */
export type Handler = (args: Record<string, unknown>) => { status?: number; body: unknown } | unknown;

export interface FakeBridge {
  calls: { command: string; args: Record<string, unknown> }[];
  on: (command: string, handler: Handler) => void;
  callsOf: (command: string) => Record<string, unknown>[];
}

/** Answers `POST /ipc/<command>` like the back end: 200 with the result, 400 with the failure value. */
export function install_fake_bridge(): FakeBridge {
  const handlers = new Map<string, Handler>();
  const calls: FakeBridge["calls"] = [];
  const fetchMock = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const command = decodeURIComponent(url.replace(/^.*\/ipc\//, ""));
    const args = init?.body ? (JSON.parse(String(init.body)) as Record<string, unknown>) : {};
    calls.push({ command, args });
    const handler = handlers.get(command);
    if (!handler) return new Response(JSON.stringify(`Command ${command} not found`), { status: 400 });
    const out = (await handler(args)) as { status?: number; body: unknown } | undefined;
    if (out && typeof out === "object" && "body" in out) {
      return new Response(JSON.stringify(out.body), { status: out.status ?? 200 });
    }
    return new Response(JSON.stringify(out ?? null), { status: 200 });
  });
  vi.stubGlobal("fetch", fetchMock);
  return {
    calls,
    on: (command, handler) => handlers.set(command, handler),
    callsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
  };
}

export const reject = (body: unknown) => ({ status: 400, body });

/** A promise with its settle functions outside, for answers a test releases when it chooses. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
