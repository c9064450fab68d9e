import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_host_for_tests } from "../../platform/host";
import { toast, useToastStore } from "../../stores/toast";
import { AppCommandError } from "../../bridge/errors";
import { EditableParagraph } from "./EditableParagraph";

beforeEach(() => {
  set_host_for_tests("browser");
  toast.dismiss();
});
afterEach(() => set_host_for_tests(undefined));

/** A paragraph whose saved text changes when onSave succeeds, as the transcript view does. */
function Harness({ onSave }: { onSave: (next: string) => Promise<void> }) {
  const [text, setText] = useState("ab cd");
  return (
    <EditableParagraph
      groupIndex={3}
      text={text}
      content={<mark>{text}</mark>}
      onSave={async (next) => {
        await onSave(next);
        setText(next);
      }}
    />
  );
}

const paragraph = () => document.querySelector<HTMLElement>("[data-group-index='3']")!;

/** Types by replacing the element's text, as the browser does, then presses a key. */
async function type_and_press(text: string, key: string) {
  const p = paragraph();
  act(() => p.focus());
  p.textContent = text;
  await act(async () => {
    fireEvent.keyDown(p, { key });
  });
}

describe("EditableParagraph", () => {
  it("Enter saves the typed text and redraws from the saved text", async () => {
    const onSave = vi.fn(async () => undefined);
    render(<Harness onSave={onSave} />);
    expect(paragraph()).toHaveAttribute("contenteditable", "plaintext-only");
    await type_and_press("ab cd!", "Enter");
    expect(onSave).toHaveBeenCalledWith("ab cd!");
    expect(paragraph().innerHTML).toBe("<mark>ab cd!</mark>");
    expect(document.activeElement).not.toBe(paragraph());
  });

  it("Escape discards typing, and an unchanged text sends nothing", async () => {
    const onSave = vi.fn(async () => undefined);
    render(<Harness onSave={onSave} />);
    await type_and_press("changed", "Escape");
    expect(paragraph().innerHTML).toBe("<mark>ab cd</mark>");
    await type_and_press("ab cd", "Enter");
    expect(onSave).not.toHaveBeenCalled();
  });

  it("a failed save shows the error and keeps the typed text for another try", async () => {
    const onSave = vi.fn().mockRejectedValueOnce(new AppCommandError("410004")).mockResolvedValueOnce(undefined);
    render(<Harness onSave={onSave} />);
    await type_and_press("typed", "Enter");
    expect(useToastStore.getState().current).toMatchObject({ kind: "error" });
    expect(paragraph().textContent).toBe("typed");
    act(() => paragraph().focus());
    await act(async () => paragraph().blur());
    expect(onSave).toHaveBeenLastCalledWith("typed");
    expect(paragraph().innerHTML).toBe("<mark>typed</mark>");
  });

  it("a failed save stays marked as not saved, and one click on its retry stores it", async () => {
    const onSave = vi
      .fn()
      .mockRejectedValueOnce(new AppCommandError("410900"))
      .mockRejectedValueOnce(new AppCommandError("410900"))
      .mockResolvedValueOnce(undefined);
    render(<Harness onSave={onSave} />);
    await type_and_press("typed", "Enter");
    act(() => toast.dismiss());
    expect(screen.getByText("unsaved")).toBeVisible();
    // Refused again: still marked.
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "saveAgain" })));
    expect(screen.getByText("unsaved")).toBeVisible();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "saveAgain" })));
    expect(onSave.mock.calls).toEqual([["typed"], ["typed"], ["typed"]]);
    expect(screen.queryByText("unsaved")).toBeNull();
    expect(screen.queryByRole("button", { name: "saveAgain" })).toBeNull();
    expect(paragraph().innerHTML).toBe("<mark>typed</mark>");
  });

  it("a paragraph emptied with the keyboard saves no text", async () => {
    const onSave = vi.fn(async () => undefined);
    render(<Harness onSave={onSave} />);
    const p = paragraph();
    act(() => p.focus());
    // Emptied, the browser leaves a line break element behind, which its innerText reads as "\n".
    p.innerHTML = "<br>";
    Object.defineProperty(p, "innerText", { configurable: true, get: () => "\n" });
    await act(async () => p.blur());
    expect(onSave).toHaveBeenCalledWith("");
  });

  it("typed text kept after a failed save follows a change of the saved text", async () => {
    const onSave = vi.fn().mockRejectedValue(new AppCommandError("410004"));
    const { rerender } = render(<EditableParagraph groupIndex={3} text="ab cd" onSave={onSave} />);
    await type_and_press("ab Zd", "Enter");
    expect(paragraph().textContent).toBe("ab Zd");
    // A change away from the typed one is carried along; one over it shows the saved text.
    rerender(<EditableParagraph groupIndex={3} text="XY cd" onSave={onSave} />);
    expect(paragraph().textContent).toBe("XY Zd");
    rerender(<EditableParagraph groupIndex={3} text="XY Qd" onSave={onSave} />);
    expect(paragraph().textContent).toBe("XY Qd");
  });

  it("is read-only on request and discards edits outside the shell", async () => {
    const onSave = vi.fn(async () => undefined);
    const { rerender } = render(<EditableParagraph groupIndex={3} text="x" onSave={onSave} readOnly />);
    expect(paragraph()).toHaveAttribute("contenteditable", "false");
    rerender(<EditableParagraph groupIndex={3} text="x" onSave={onSave} />);
    set_host_for_tests("preview");
    await type_and_press("y", "Enter");
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.getByText("x")).toBe(paragraph());
  });
});
