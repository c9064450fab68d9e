import { vi } from "vitest";

/** An event stream that opens at once; `emit` delivers one back-end event to the page. */
export function install_fake_events() {
  const streams: { onmessage: ((m: MessageEvent<string>) => void) | null }[] = [];
  class OpenEventSource {
    onopen: (() => void) | null = null;
    onerror: (() => void) | null = null;
    onmessage: ((m: MessageEvent<string>) => void) | null = null;
    constructor() {
      streams.push(this);
      queueMicrotask(() => this.onopen?.());
    }
    close() {}
  }
  vi.stubGlobal("EventSource", OpenEventSource);
  return {
    emit(event: string, payload: unknown) {
      for (const s of streams)
        s.onmessage?.({ data: JSON.stringify({ event, id: 1, payload }) } as MessageEvent<string>);
    },
  };
}
