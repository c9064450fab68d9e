import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Checkbox } from "./Checkbox";
import { Modal } from "./Modal";
import { ToastViewport } from "./ToastViewport";
import { toast, useToastStore } from "../stores/toast";
import { ContactDialog } from "./ContactDialog";
import { SUPPORT_EMAIL } from "../config/build";
import { set_host_for_tests } from "../platform/host";
import { install_fake_bridge, reject } from "../test/fakeBridge";

describe("Modal", () => {
  it("focuses the close button, cycles Tab inside the panel, closes on Escape and restores focus", () => {
    const opener = document.createElement("button");
    document.body.appendChild(opener);
    opener.focus();
    const onClose = vi.fn();
    const { unmount } = render(
      <Modal title="T" titleId="t-id" closeLabel="Close" onClose={onClose}>
        <button type="button">first</button>
        <button type="button" disabled>
          off
        </button>
        <a href="#x">last</a>
      </Modal>,
    );
    const close = screen.getByRole("button", { name: "Close" });
    expect(document.activeElement).toBe(close);
    expect(screen.getByRole("dialog")).toHaveAttribute("aria-labelledby", "t-id");
    screen.getByText("last").focus();
    fireEvent.keyDown(document, { key: "Tab" });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(document, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByText("last"));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it("closes on a press on the backdrop only", () => {
    const onClose = vi.fn();
    render(
      <Modal title="T" titleId="t" closeLabel="Close" onClose={onClose}>
        body
      </Modal>,
    );
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("Checkbox", () => {
  it("sets the element's own mixed state, which is what is announced, and clears it", () => {
    const { rerender } = render(<Checkbox aria-label="Select page" checked={false} indeterminate readOnly />);
    const box = screen.getByRole("checkbox", { name: "Select page" }) as HTMLInputElement;
    expect(box.indeterminate).toBe(true);
    expect(box).toBePartiallyChecked();
    rerender(<Checkbox aria-label="Select page" checked readOnly />);
    expect(box.indeterminate).toBe(false);
    expect(box).toBeChecked();
  });
});

describe("toasts", () => {
  afterEach(() => {
    vi.useRealTimers();
    act(() => toast.dismiss());
  });

  it("one at a time; a replacement restarts the timer; ids count up", () => {
    vi.useFakeTimers();
    render(<ToastViewport />);
    act(() => toast.error("first"));
    expect(screen.getByRole("alert")).toHaveTextContent("first");
    const firstId = useToastStore.getState().current!.id;
    act(() => vi.advanceTimersByTime(4000));
    act(() => toast.success("second"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("status")).toHaveAttribute("aria-live", "polite");
    expect(useToastStore.getState().current).toMatchObject({ id: firstId + 1, kind: "success", duration: 2600 });
    act(() => vi.advanceTimersByTime(2500));
    expect(screen.getByRole("status")).toHaveTextContent("second");
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("the whole text opens in a panel on a click, and the message stays while it is open", () => {
    vi.useFakeTimers();
    const text = "A message far longer than the line the title bar gives it, cut there with an ellipsis";
    render(<ToastViewport />);
    act(() => toast.error(text));
    // The live region carries the whole text once; the panel, outside it, opens only on request.
    expect(screen.getByRole("alert").textContent).toBe(text);
    const opener = screen.getByRole("button", { name: text });
    const panel = document.getElementById(opener.getAttribute("aria-controls")!)!;
    expect(panel).not.toBeVisible();
    expect(panel.textContent).toBe(text);

    fireEvent.click(opener);
    expect(opener).toHaveAttribute("aria-expanded", "true");
    expect(panel).toBeVisible();
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByRole("alert")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(panel).not.toBeVisible();
    // Closed again, the message has its full duration once more.
    act(() => vi.advanceTimersByTime(4900));
    expect(screen.getByRole("alert")).toBeInTheDocument();

    // A press outside the message closes the panel and lets the message run out.
    fireEvent.click(opener);
    expect(panel).toBeVisible();
    fireEvent.pointerDown(document.body);
    expect(panel).not.toBeVisible();
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("the close button dismisses", () => {
    render(<ToastViewport />);
    act(() => toast.error("boom"));
    fireEvent.click(screen.getByRole("button", { name: "toast.close" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("ContactDialog", () => {
  afterEach(() => set_host_for_tests(undefined));

  it("copies the support address, or reports the failure; the log export sits in the footer", async () => {
    set_host_for_tests("browser");
    const bridge = install_fake_bridge();
    bridge.on("plugin:clipboard-manager|write_text", () => reject("clipboard unavailable"));
    render(<ContactDialog onClose={() => undefined} />);
    expect(screen.getByRole("dialog")).toHaveAttribute("aria-labelledby", "contact-author-title");
    fireEvent.click(screen.getByRole("button", { name: "about.copy" }));
    await waitFor(() =>
      expect(useToastStore.getState().current).toMatchObject({ kind: "error", message: "about.copyFailed" }),
    );
    bridge.on("plugin:clipboard-manager|write_text", () => null);
    fireEvent.click(screen.getByRole("button", { name: "about.copy" }));
    expect(await screen.findByRole("button", { name: "about.copied" })).toBeInTheDocument();
    expect(bridge.callsOf("plugin:clipboard-manager|write_text")[1]).toEqual({ text: SUPPORT_EMAIL });
    expect(screen.getByRole("button", { name: "about.exportLogs" })).toBeInTheDocument();
  });
});
