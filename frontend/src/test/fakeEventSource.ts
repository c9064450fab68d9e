import { vi } from "vitest";

/** Stands in for the page's event stream: tests open, drop, reopen it and push events. */
export class FakeEventSource {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSED = 2;
  static instances: FakeEventSource[] = [];
  readyState = FakeEventSource.CONNECTING;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((m: MessageEvent<string>) => void) | null = null;
  private nextId = 1;
  constructor(readonly url: string) {
    FakeEventSource.instances.push(this);
  }
  open() {
    this.readyState = FakeEventSource.OPEN;
    this.onopen?.();
  }
  /** A dropped connection that the browser retries: the stream stays, onopen comes again. */
  drop() {
    this.readyState = FakeEventSource.CONNECTING;
    this.onerror?.();
  }
  emit(event: string, payload: unknown) {
    this.onmessage?.({ data: JSON.stringify({ event, id: this.nextId++, payload }) } as MessageEvent<string>);
  }
  close() {
    this.readyState = FakeEventSource.CLOSED;
  }
}

/**
 * The page's event module keeps its stream across tests of one file, so the latest instance is
 * the one in use, whichever test made it.
 */
export function install_fake_event_source(): () => FakeEventSource {
  vi.stubGlobal("EventSource", FakeEventSource);
  return () => {
    const latest = FakeEventSource.instances.at(-1);
    if (!latest) throw new Error("no event stream opened");
    return latest;
  };
}
