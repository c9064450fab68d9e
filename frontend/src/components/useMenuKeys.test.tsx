import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { MenuPanel } from "./MenuPanel";
import { useMenuKeys } from "./useMenuKeys";

function Menu() {
  const [open, setOpen] = useState(false);
  const { button, menu, onButtonKeyDown, onMenuKeyDown } = useMenuKeys(open, setOpen);
  return (
    <div>
      <button
        ref={button}
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        onKeyDown={onButtonKeyDown}
      >
        menu
      </button>
      {open && (
        <MenuPanel ref={menu} role="menu" onKeyDown={onMenuKeyDown}>
          {["a", "b", "c"].map((name) => (
            <button key={name} type="button" role="menuitem" tabIndex={-1}>
              {name}
            </button>
          ))}
        </MenuPanel>
      )}
    </div>
  );
}

const focused = () => document.activeElement?.textContent;

describe("menu keys", () => {
  it.each([
    ["Enter", "a"],
    [" ", "a"],
    ["ArrowDown", "a"],
    ["ArrowUp", "c"],
  ])("%j on the button opens the menu with the focus on its item %s", (key, item) => {
    render(<Menu />);
    fireEvent.keyDown(screen.getByText("menu"), { key });
    expect(screen.getByRole("menu")).toBeInTheDocument();
    expect(focused()).toBe(item);
  });

  it("arrows move and wrap, Home and End go to the ends, Escape closes and gives the focus back", () => {
    render(<Menu />);
    const button = screen.getByText("menu");
    fireEvent.keyDown(button, { key: "Enter" });
    const path = ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowUp", "End", "Home", "ArrowUp"].map((key) => {
      fireEvent.keyDown(document.activeElement!, { key });
      return focused();
    });
    expect(path).toEqual(["b", "c", "a", "c", "c", "a", "c"]);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it("Tab closes the menu from the button; the mouse still toggles it", () => {
    render(<Menu />);
    const button = screen.getByText("menu");
    fireEvent.keyDown(button, { key: "Enter" });
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
    fireEvent.click(button);
    expect(screen.getByRole("menu")).toBeInTheDocument();
    fireEvent.click(button);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
