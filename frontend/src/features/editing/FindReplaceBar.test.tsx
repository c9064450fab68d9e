import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { FindReplaceBar } from "./FindReplaceBar";
import type { FindReplaceController } from "./useFindReplace";

const controller = (query: string, openCount: number): FindReplaceController => ({
  open: true,
  query,
  replacement: "",
  replaceOpen: false,
  busy: false,
  matches: [],
  current: null,
  canReplace: false,
  openCount,
  openFind: vi.fn(),
  close: vi.fn(),
  setQuery: vi.fn(),
  setReplacement: vi.fn(),
  toggleReplace: vi.fn(),
  next: vi.fn(),
  previous: vi.fn(),
  replace: vi.fn(),
  replaceAll: vi.fn(),
});

describe("FindReplaceBar", () => {
  // Someone who opens the bar and types at once: a selection made a frame later would take in the
  // first keys, and the next key would replace them.
  it("holds the focus with the whole query selected as soon as it opens, and again on every opening", () => {
    const view = render(<FindReplaceBar controller={controller("Edited", 1)} />);
    const field = document.activeElement as HTMLInputElement;
    expect(field.getAttribute("aria-label")).toBe("find");
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 6]);

    field.setSelectionRange(6, 6);
    view.rerender(<FindReplaceBar controller={controller("Edited", 2)} />);
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 6]);
  });
});
