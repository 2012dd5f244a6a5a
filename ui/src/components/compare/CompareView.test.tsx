import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Photo } from "../../api/types";
import { appStore, resetAppStore } from "../../store/appStore";
import { flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { photo } from "../../test/photoFixture";
import { thumbnailCache } from "../library/thumbnailCache";
import { CompareView } from "./CompareView";

let bridge: FakeBridge;

async function settle() {
  await act(async () => {
    await flush(20);
  });
}

function compare(photos: Photo[], selected: number[]) {
  appStore.setState({ photos, selectedIds: new Set(selected), view: "compare", sort: { key: "filename", direction: "asc" } });
  return render(<CompareView />);
}

const heading = () => document.querySelector(".view-title")!.textContent;
const line = (label: string) => document.querySelector<HTMLElement>(`.compare-line[data-row="${label}"]`);
const press = (key: string) => {
  const e = new KeyboardEvent("keydown", { key, cancelable: true });
  document.dispatchEvent(e);
  return e;
};

beforeEach(() => {
  resetAppStore();
  thumbnailCache.empty();
  bridge = installFakeBridge()
    .on("get_thumbnail", (a) => `/thumbs/${a!.photoId}.jpg`)
    .on("apply_fields", () => ({ updated: 1, failed: 0 }))
    .on("get_catalog", () => ({ folders: [], photos: appStore.getState().photos }));
});
afterEach(cleanup);

describe("CompareView", () => {
  it.each([
    { selected: [], text: "Select 2 or more photos in the Library to compare them." },
    { selected: [1], text: "Select 1 more photo in the Library to compare it against this one." },
  ])("asks for more photos with $selected.length selected", ({ selected, text }) => {
    compare([photo(1), photo(2)], selected);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("steps through the other photos with the arrow keys, stopping at the ends", async () => {
    compare([photo(3), photo(1), photo(2), photo(4)], [3, 1, 2]);
    await settle();
    // library sort order: IMG_1 is the anchor
    expect(heading()).toBe("IMG_1.jpg vs IMG_2.jpg · 1 of 2 · use ← →");
    expect(press("ArrowLeft").defaultPrevented).toBe(true);
    expect(heading()).toContain("IMG_2.jpg · 1 of 2");
    act(() => void press("ArrowRight"));
    act(() => void press("ArrowRight"));
    expect(heading()).toBe("IMG_1.jpg vs IMG_3.jpg · 2 of 2 · use ← →");

    // not while a dialog is open, nor while typing
    act(() => appStore.getState().openConfirmDialog({ title: "t", message: "m", confirmLabel: "c", onConfirm: () => {} }));
    expect(press("ArrowLeft").defaultPrevented).toBe(false);
    expect(heading()).toContain("2 of 2");
  });

  it("makes another photo the anchor and starts over from the first other photo", async () => {
    compare([photo(1), photo(2), photo(3)], [1, 2, 3]);
    await settle();
    act(() => void press("ArrowRight"));
    fireEvent.click(screen.getByText("📌 Make anchor"));
    expect(heading()).toBe("IMG_3.jpg vs IMG_1.jpg · 1 of 2 · use ← →");
  });

  it("lists only differing lines until the switch is turned off", async () => {
    compare([photo(1, { iso: 100, lens: "A" }), photo(2, { iso: 200, lens: "A" })], [1, 2]);
    await settle();
    expect(line("ISO")!.classList.contains("differs")).toBe(true);
    expect(line("Lens")).toBeNull();
    fireEvent.click(screen.getByRole("switch"));
    expect(line("Lens")!.textContent).toBe("LensAA");
    expect(line("Lens")!.classList.contains("differs")).toBe(false);
  });

  it("says so when two photos do not differ", async () => {
    compare([photo(1, { filename: "same.jpg" }), photo(2, { filename: "same.jpg" })], [1, 2]);
    await settle();
    expect(screen.getByText("No differences between these two photos.")).toBeTruthy();
  });

  it("copies both coordinates of the GPS line from the anchor to the other photo", async () => {
    compare([photo(1, { gpsLat: 48.123456, gpsLon: -4.5 }), photo(2)], [1, 2]);
    await settle();
    const copy = line("GPS")!.querySelector<HTMLButtonElement>(".compare-copy")!;
    expect(copy.title).toBe("Copy gps from IMG_1.jpg");
    fireEvent.click(copy);
    await settle();
    expect(bridge.callsOf("apply_fields")[0].args).toEqual({
      photoIds: [2],
      fields: [
        { field: "gpsLat", value: "48.123456" },
        { field: "gpsLon", value: "-4.5" },
      ],
    });
    expect(appStore.getState().toast.message).toBe("GPS applied to 1 photo");
  });

  it("copying a value the anchor lacks sends nothing; lines without editable fields offer no copy", async () => {
    compare([photo(1), photo(2, { lens: "XF 23mm", make: "Fujifilm" })], [1, 2]);
    await settle();
    expect(line("Camera")!.querySelector(".compare-copy")).toBeNull();
    fireEvent.click(line("Lens")!.querySelector(".compare-copy")!);
    await settle();
    expect(bridge.callsOf("apply_fields")).toEqual([]);
  });
});
