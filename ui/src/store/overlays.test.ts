import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getState, resetAppStore } from "./appStore";

beforeEach(() => {
  vi.useFakeTimers();
  resetAppStore();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("toast", () => {
  it.each([
    ["without Undo", null, 3200],
    ["with Undo", () => {}, 6000],
  ])("%s hides after %i ms, keeping its message", (_, undo, ms) => {
    getState().showToast("Saved 2 photos", undo);
    vi.advanceTimersByTime(ms - 1);
    expect(getState().toast.visible).toBe(true);
    vi.advanceTimersByTime(1);
    expect(getState().toast).toMatchObject({ visible: false, message: "Saved 2 photos" });
  });

  it("a second toast replaces the first and gets its own full time; the old Undo is gone", () => {
    const firstUndo = vi.fn();
    getState().showToast("first", firstUndo);
    vi.advanceTimersByTime(5000);
    getState().showToast("second");
    expect(getState().toast).toEqual({ message: "second", visible: true, undo: null, failures: null });
    vi.advanceTimersByTime(3199);
    expect(getState().toast.visible).toBe(true);
    vi.advanceTimersByTime(1);
    expect(getState().toast.visible).toBe(false);
    getState().runToastUndo();
    expect(firstUndo).not.toHaveBeenCalled();
  });

  it("Undo runs once and hides the toast; a failing undo is swallowed", async () => {
    const undo = vi.fn(() => Promise.reject("gone"));
    getState().showToast("Removed", undo);
    getState().runToastUndo();
    expect(undo).toHaveBeenCalledTimes(1);
    expect(getState().toast.visible).toBe(false);
    getState().runToastUndo();
    expect(undo).toHaveBeenCalledTimes(1);
    await vi.runAllTimersAsync();
  });

  it("an expired toast's Undo cannot be reached", () => {
    const undo = vi.fn();
    getState().showToast("Removed", undo);
    vi.advanceTimersByTime(6000);
    getState().runToastUndo();
    expect(undo).not.toHaveBeenCalled();
  });

  it("hideToast hides at once and cancels the timer", () => {
    getState().showToast("x");
    getState().hideToast();
    expect(getState().toast.visible).toBe(false);
    getState().showToast("y");
    vi.advanceTimersByTime(3000);
    expect(getState().toast.visible).toBe(true);
  });
});

describe("confirm dialog and context menu", () => {
  it("one at a time; opening another replaces it", () => {
    const a = { title: "A", message: "", confirmLabel: "OK", onConfirm: () => {} };
    const b = { ...a, title: "B", danger: true };
    getState().openConfirmDialog(a);
    getState().openConfirmDialog(b);
    expect(getState().confirmDialog).toBe(b);
    getState().closeConfirmDialog();
    expect(getState().confirmDialog).toBeNull();

    const items = [{ label: "Open", onClick: () => {} }];
    getState().openContextMenu(10, 20, items);
    expect(getState().contextMenu).toEqual({ x: 10, y: 20, items });
    getState().closeContextMenu();
    expect(getState().contextMenu).toBeNull();
  });
});
