import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, resetAppStore } from "../../store/appStore";
import { ContextMenu } from "./ContextMenu";
import { contextMenuPlacement } from "./contextMenuGeometry";

describe("context menu placement", () => {
  it.each([
    // x, y, rows, window -> left, top, submenu to the left
    [100, 100, 3, 1024, 768, 100, 100, false],
    [1014, 100, 3, 1024, 768, 816, 100, true], // 10 px from the right edge
    [700, 760, 4, 1024, 768, 700, 632, true], // 700 + 400 > 1016; 760 + 128 + 8 > 768
    [416, 0, 1, 1024, 768, 416, 0, false], // exactly fits two menus
  ])("at (%i, %i) with %i rows in %ix%i", (x, y, rows, w, h, left, top, toLeft) => {
    expect(contextMenuPlacement(x, y, rows, w, h)).toEqual({ left, top, submenuToLeft: toLeft });
  });
});

describe("context menu", () => {
  beforeEach(() => resetAppStore());
  afterEach(cleanup);

  it("runs an entry and closes; a disabled entry or a submenu row does nothing", () => {
    const open = vi.fn();
    const save = vi.fn();
    const other = vi.fn();
    render(<ContextMenu />);
    act(() =>
      appStore.getState().openContextMenu(20, 20, [
        { label: "Open", onClick: open },
        { label: "Open With…", onClick: vi.fn(), items: [{ label: "Other…", onClick: other }] },
        { label: "Save changes", onClick: save, disabled: true },
      ]),
    );
    fireEvent.click(screen.getByText("Save changes"));
    fireEvent.click(screen.getByText("Open With…"));
    expect(save).not.toHaveBeenCalled();
    expect(appStore.getState().contextMenu).not.toBeNull();

    fireEvent.mouseEnter(screen.getByText("Open With…").parentElement!);
    fireEvent.click(screen.getByText("Other…"));
    expect(other).toHaveBeenCalledTimes(1);
    expect(appStore.getState().contextMenu).toBeNull();
  });

  it.each([
    ["a press outside", () => fireEvent.mouseDown(document.body)],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["a scroll anywhere", () => fireEvent.scroll(document.body)],
    ["the window losing focus", () => fireEvent.blur(window)],
  ])("closes on %s", (_name, act_) => {
    render(<ContextMenu />);
    act(() => appStore.getState().openContextMenu(20, 20, [{ label: "Open", onClick: vi.fn() }]));
    fireEvent.mouseDown(screen.getByText("Open")); // a press inside keeps it
    expect(appStore.getState().contextMenu).not.toBeNull();
    act_();
    expect(appStore.getState().contextMenu).toBeNull();
  });

  it("opens the submenu to the left near the right edge", () => {
    render(<ContextMenu />);
    act(() =>
      appStore.getState().openContextMenu(window.innerWidth - 10, 20, [
        { label: "Open With…", onClick: vi.fn(), items: [{ label: "Other…", onClick: vi.fn() }] },
      ]),
    );
    const menu = document.querySelector<HTMLElement>(".context-menu")!;
    expect(menu.style.left).toBe(`${window.innerWidth - 208}px`);
    fireEvent.mouseEnter(screen.getByText("Open With…").parentElement!);
    expect(document.querySelector(".context-submenu")!.classList.contains("to-left")).toBe(true);
  });
});
