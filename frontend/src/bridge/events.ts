import { AppCommandError } from "./errors";

export interface EventRecord<P = unknown> {
  event: string;
  id: number;
  payload: P;
}

export type EventHandler<P = unknown> = (record: EventRecord<P>) => void;
export type Unlisten = () => void;

type Handlers = Map<string, Set<EventHandler>>;

// One stream serves every subscriber; it opens with the first subscription and closes with the last.
let source: EventSource | null = null;
let opened: Promise<void> | null = null;
const handlers: Handlers = new Map();
// Told each time the stream comes back after a drop: events sent meanwhile are lost, so the
// listeners reload what they mirror.
const reopenHandlers = new Set<() => void>();

function dispatch(message: MessageEvent<string>): void {
  let record: EventRecord;
  try {
    record = JSON.parse(message.data) as EventRecord;
  } catch {
    return;
  }
  const set = handlers.get(record?.event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(record);
    } catch (error) {
      // One faulty handler must not starve the others.
      console.error(error);
    }
  }
}

function subscriber_count(): number {
  let n = 0;
  for (const set of handlers.values()) n += set.size;
  return n;
}

function close_source(): void {
  source?.close();
  source = null;
  opened = null;
}

function ensure_source(): Promise<void> {
  if (opened) return opened;
  const stream = new EventSource("/ipc/events", { withCredentials: true });
  source = stream;
  stream.onmessage = dispatch;
  opened = new Promise<void>((resolve, reject) => {
    let openedOnce = false;
    stream.onopen = () => {
      if (openedOnce) {
        for (const handler of [...reopenHandlers]) handler();
      }
      openedOnce = true;
      resolve();
    };
    stream.onerror = () => {
      // Before the first open a failure rejects the subscription; afterwards EventSource reconnects.
      if (stream.readyState === EventSource.CLOSED || !source) {
        if (source === stream) close_source();
        reject(new AppCommandError("400900", "event stream unavailable"));
      }
    };
  });
  opened.catch(() => undefined);
  return opened;
}

/** Subscribes to a back-end event; resolves with the function that undoes the subscription. */
export async function listen_event<P = unknown>(name: string, handler: EventHandler<P>): Promise<Unlisten> {
  const wrapped = handler as EventHandler;
  let set = handlers.get(name);
  if (!set) handlers.set(name, (set = new Set()));
  set.add(wrapped);
  try {
    await ensure_source();
  } catch (error) {
    remove(name, wrapped);
    throw error;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    remove(name, wrapped);
  };
}

function remove(name: string, handler: EventHandler): void {
  const set = handlers.get(name);
  set?.delete(handler);
  if (set && set.size === 0) handlers.delete(name);
  if (subscriber_count() === 0) close_source();
}

/** Calls `handler` whenever the event stream reconnects after losing its connection. */
export function on_event_stream_reopened(handler: () => void): Unlisten {
  reopenHandlers.add(handler);
  return () => {
    reopenHandlers.delete(handler);
  };
}
