import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { listen_event } from "./events";

class FakeEventSource {
  static CONNECTING = 0;
  static OPEN = 1;
  static CLOSED = 2;
  static instances: FakeEventSource[] = [];
  readyState = FakeEventSource.CONNECTING;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((m: MessageEvent<string>) => void) | null = null;
  constructor(readonly url: string) {
    FakeEventSource.instances.push(this);
  }
  open() {
    this.readyState = FakeEventSource.OPEN;
    this.onopen?.();
  }
  fail() {
    this.readyState = FakeEventSource.CLOSED;
    this.onerror?.();
  }
  send(record: unknown) {
    this.onmessage?.({ data: typeof record === "string" ? record : JSON.stringify(record) } as MessageEvent<string>);
  }
  close() {
    this.readyState = FakeEventSource.CLOSED;
  }
}

const latest = () => FakeEventSource.instances.at(-1)!;

beforeEach(() => {
  FakeEventSource.instances = [];
  vi.stubGlobal("EventSource", FakeEventSource);
});
afterEach(() => vi.unstubAllGlobals());

describe("listen_event", () => {
  it("shares one stream, dispatches by event name and closes with the last subscriber", async () => {
    const a = vi.fn();
    const b = vi.fn();
    const first = listen_event("model://state-changed", a);
    latest().open();
    const offA = await first;
    const offB = await listen_event("recording://event", b);
    expect(FakeEventSource.instances).toHaveLength(1);
    expect(latest().url).toBe("/ipc/events");

    latest().send({ event: "recording://event", id: 7, payload: { seq: 1 } });
    latest().send("not json");
    latest().send({ event: "model://state-changed", id: 8, payload: null });
    expect(b).toHaveBeenCalledWith({ event: "recording://event", id: 7, payload: { seq: 1 } });
    expect(a).toHaveBeenCalledTimes(1);

    offA();
    offA();
    latest().send({ event: "model://state-changed", id: 9, payload: null });
    expect(a).toHaveBeenCalledTimes(1);
    expect(latest().readyState).toBe(FakeEventSource.OPEN);
    offB();
    expect(latest().readyState).toBe(FakeEventSource.CLOSED);
  });

  it("a faulty handler does not starve the others", async () => {
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const good = vi.fn();
    const pending = listen_event("x://e", () => {
      throw new Error("bad handler");
    });
    latest().open();
    const off1 = await pending;
    const off2 = await listen_event("x://e", good);
    latest().send({ event: "x://e", id: 1, payload: 1 });
    expect(good).toHaveBeenCalledTimes(1);
    off1();
    off2();
    spy.mockRestore();
  });

  it("rejects when the stream is refused before it opens, and a later subscription starts afresh", async () => {
    const pending = listen_event("x://e", vi.fn());
    latest().fail();
    await expect(pending).rejects.toMatchObject({ name: "AppCommandError", code: "400900" });
    const again = listen_event("x://e", vi.fn());
    expect(FakeEventSource.instances).toHaveLength(2);
    latest().open();
    (await again)();
  });
});
