// The toast of a batch with failures opens their list, which stays until dismissed.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getState, resetAppStore } from "../../store/appStore";
import { TOAST_UNDO_MS } from "../../store/actions/overlays";
import { FailurePanel } from "./FailurePanel";
import { Toast } from "./Toast";

beforeEach(() => {
  vi.useFakeTimers();
  resetAppStore();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const list = {
  title: "2 photos couldn't be exported",
  items: [
    { filename: "IMG_2.jpg", reason: "couldn't copy file: Permission denied" },
    { filename: "IMG_3.jpg", reason: "couldn't strip metadata: exiftool failed: boom" },
  ],
};

describe("FailurePanel", () => {
  it("opens from the toast's button and stays after the toast is gone, until dismissed", () => {
    render(
      <>
        <Toast />
        <FailurePanel />
      </>,
    );
    act(() => getState().showToast("Exported 1 photo · 2 failed", null, list));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show failures" }));
    expect(getState().toast.visible).toBe(false);
    expect(screen.getByRole("heading").textContent).toBe("2 photos couldn't be exported");
    const rows = [...document.querySelectorAll(".failure-row")].map((r) =>
      [...r.children].map((c) => c.textContent),
    );
    expect(rows).toEqual([
      ["IMG_2.jpg", "couldn't copy file: Permission denied"],
      ["IMG_3.jpg", "couldn't strip metadata: exiftool failed: boom"],
    ]);
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a toast without failures has no button; one with them stays as long as an Undo toast", () => {
    render(<Toast />);
    act(() => getState().showToast("Exported 3 photos"));
    expect(screen.queryByRole("button", { name: "Show failures" })).toBeNull();
    act(() => getState().showToast("Exported 1 photo · 2 failed", null, list));
    act(() => vi.advanceTimersByTime(TOAST_UNDO_MS - 1));
    expect(getState().toast.visible).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(getState().toast.visible).toBe(false);
  });
});
