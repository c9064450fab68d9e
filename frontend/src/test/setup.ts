import "@testing-library/jest-dom/vitest";

// jsdom lays nothing out and has no ResizeObserver; the browsers the page runs in do. A test that
// needs sizes stubs its own.
if (typeof globalThis.ResizeObserver === "undefined") {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}
