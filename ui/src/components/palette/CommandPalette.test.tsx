import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore, resetAppStore } from "../../store/appStore";
import { CommandPalette } from "./CommandPalette";

beforeEach(() => {
  resetAppStore();
  render(<CommandPalette />);
});
afterEach(cleanup);

const input = () => screen.getByPlaceholderText("Type a command or search photos…") as HTMLInputElement;
const rows = () => screen.queryAllByRole("option").map((r) => r.firstChild!.textContent);
const press = (target: Element | Window, key: string, mods: object = {}) => {
  act(() => {
    fireEvent.keyDown(target, { key, ...mods });
  });
};

describe("command palette", () => {
  it("⌘K and Ctrl+K toggle it from anywhere, with the default prevented", () => {
    const e = new KeyboardEvent("keydown", { key: "k", metaKey: true, cancelable: true });
    act(() => {
      window.dispatchEvent(e);
    });
    expect(e.defaultPrevented).toBe(true);
    expect(appStore.getState().cmdkOpen).toBe(true);
    press(input(), "K", { ctrlKey: true });
    expect(appStore.getState().cmdkOpen).toBe(false);
  });

  it("Escape closes it and goes no further, so the open photo stays open", () => {
    const seen = vi.fn();
    window.addEventListener("keydown", seen);
    act(() => appStore.setState({ cmdkOpen: true, openPhotoId: 3 }));
    press(input(), "Escape");
    window.removeEventListener("keydown", seen);
    expect(appStore.getState().cmdkOpen).toBe(false);
    expect(seen).not.toHaveBeenCalled();
  });

  it("filters by label, moves with the arrows, runs with Enter and closes first", () => {
    act(() => appStore.setState({ cmdkOpen: true, view: "library" }));
    fireEvent.change(input(), { target: { value: "SWITCH" } });
    expect(rows()).toEqual(["Switch to Map view", "Switch to Compare view", "Switch to Stats view"]);
    press(input(), "ArrowUp");
    press(input(), "ArrowDown");
    press(input(), "ArrowDown");
    press(input(), "ArrowDown");
    press(input(), "ArrowDown");
    expect(screen.getByRole("option", { selected: true }).textContent).toContain("Stats");
    press(input(), "Enter");
    expect(appStore.getState()).toMatchObject({ cmdkOpen: false, view: "stats" });
  });

  it("a new query selects the first entry again; a miss says so", () => {
    act(() => appStore.setState({ cmdkOpen: true }));
    press(input(), "ArrowDown");
    fireEvent.change(input(), { target: { value: "sort" } });
    expect(screen.getByRole("option", { selected: true }).textContent).toContain("Sort by filename");
    fireEvent.change(input(), { target: { value: "no such thing" } });
    expect(screen.getByText("No matching commands")).toBeTruthy();
  });

  it("each opening starts with an empty query and focuses the input shortly after", () => {
    vi.useFakeTimers();
    try {
      act(() => appStore.setState({ cmdkOpen: true }));
      fireEvent.change(input(), { target: { value: "rescan" } });
      act(() => appStore.setState({ cmdkOpen: false }));
      act(() => appStore.setState({ cmdkOpen: true }));
      expect(input().value).toBe("");
      expect(document.activeElement).not.toBe(input());
      act(() => vi.advanceTimersByTime(10));
      expect(document.activeElement).toBe(input());
    } finally {
      vi.useRealTimers();
    }
  });

  it("a click on the overlay beside the box closes it; a click on a row runs it", () => {
    act(() => appStore.setState({ cmdkOpen: true }));
    fireEvent.mouseDown(input());
    expect(appStore.getState().cmdkOpen).toBe(true);
    fireEvent.mouseDown(document.querySelector(".cmdk-overlay")!);
    expect(appStore.getState().cmdkOpen).toBe(false);

    act(() => appStore.setState({ cmdkOpen: true, view: "map" }));
    fireEvent.click(screen.getByText("Switch to Library view"));
    expect(appStore.getState()).toMatchObject({ cmdkOpen: false, view: "library" });
  });
});
