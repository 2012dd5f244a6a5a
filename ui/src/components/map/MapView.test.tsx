import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appStore, resetAppStore } from "../../store/appStore";
import { flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { photo } from "../../test/photoFixture";
import { sizeElementsOfClass } from "../../test/elementSize";
import { MapView } from "./MapView";

// Ten photos in scope, seven with coordinates (one more is filtered out by the search).
const PHOTOS = [
  ...Array.from({ length: 7 }, (_, i) => photo(i + 1, { gpsLat: 40 + i * 3, gpsLon: -10 + i * 8 })),
  photo(8),
  photo(9, { gpsLat: 10 }),
  photo(10, { gpsLon: 10 }),
  photo(11, { gpsLat: 1, gpsLon: 1, filename: "elsewhere.jpg" }),
];

// Leaflet sizes the map from its container.
sizeElementsOfClass("map-canvas", 800, 600);

let bridge: FakeBridge;
beforeEach(() => {
  resetAppStore();
  bridge = installFakeBridge().on("get_thumbnail", () => Promise.reject("no preview: test"));
  appStore.setState({ photos: PHOTOS, filters: { ...appStore.getState().filters, search: "img_" } });
  render(<MapView />);
});
afterEach(cleanup);

const key = (k: string, mods: object = {}) => act(() => void fireEvent.keyDown(window, { key: k, ...mods }));

describe("map view", () => {
  it("counts the photos in scope with location data and links to the rest", () => {
    expect(screen.getByRole("heading").textContent).toBe("7 of 10 photos have location data");
    // the library's filter bar, without its sort control
    expect(document.querySelector(".filter-bar")).not.toBeNull();
    expect(screen.queryByLabelText("Sort by")).toBeNull();
    fireEvent.click(screen.getByText("Show 3 missing GPS in Library"));
    expect(appStore.getState().view).toBe("library");
    expect(appStore.getState().filters.loc).toBe("no-gps");
  });

  it("steps through the geotagged photos with the arrows, in catalog order", () => {
    act(() => appStore.getState().openDetail(6));
    key("ArrowRight");
    expect(appStore.getState().openPhotoId).toBe(7);
    key("ArrowDown");
    expect(appStore.getState().openPhotoId).toBe(7);
    key("ArrowUp");
    expect(appStore.getState().openPhotoId).toBe(6);
    key("a", { ctrlKey: true });
    expect([...appStore.getState().selectedIds]).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });

  it("leaves the keys alone while a dialog is open or the focus is in a text field", () => {
    act(() => {
      appStore.getState().openDetail(3);
      appStore.setState({ exportFlow: { ...appStore.getState().exportFlow, open: true } });
    });
    key(" ");
    key("ArrowRight");
    key("Escape");
    expect(appStore.getState()).toMatchObject({ openPhotoId: 3, lightboxOpen: false });
    act(() => appStore.setState({ exportFlow: { ...appStore.getState().exportFlow, open: false } }));
    const search = screen.getByPlaceholderText("Filter by filename or keyword…");
    search.focus();
    key("ArrowRight");
    expect(appStore.getState().openPhotoId).toBe(3);
    search.blur();
    key("ArrowRight");
    expect(appStore.getState().openPhotoId).toBe(4);
  });
});

describe("map markers", () => {
  const icon = () => document.querySelector<HTMLElement>(".bf-dot-icon, .bf-pin-icon")!;
  const tileZooms = () => new Set([...document.querySelectorAll("img.leaflet-tile")].map((t) => t.getAttribute("src")!.split("/")[3]));

  beforeEach(() => {
    cleanup();
    resetAppStore();
    bridge = installFakeBridge().on("get_thumbnail", (a) => `/thumbs/${a!.photoId}.jpg`);
    appStore.setState({ photos: [photo(1, { gpsLat: 48.85, gpsLon: 2.35 }), photo(2)] });
    render(<MapView />);
  });

  it("a single photo is shown at zoom 12 and turns into a photo pin from zoom 13", async () => {
    expect(tileZooms()).toEqual(new Set(["12"]));
    expect(icon().className).toContain("bf-dot-icon");
    expect(bridge.callsOf("get_thumbnail")).toHaveLength(0);
    act(() => void fireEvent.click(document.querySelector(".leaflet-control-zoom-in")!));
    await act(() => flush(20));
    expect(tileZooms()).toEqual(new Set(["13"]));
    expect(bridge.callsOf("get_thumbnail").map((c) => c.args!.photoId)).toEqual([1]);
    expect(icon().className).toContain("bf-pin-icon");
    expect(icon().querySelector("img")!.getAttribute("src")).toContain(encodeURIComponent("/thumbs/1.jpg"));
  });

  it("tiles that fail to load bring a quiet notice over the map, and the markers stay", () => {
    const notice = () => document.querySelector(".map-tiles-notice")?.textContent ?? null;
    expect(notice()).toBeNull();
    act(() => void document.querySelector("img.leaflet-tile")!.dispatchEvent(new Event("error")));
    expect(notice()).toBe("Map tiles couldn't be loaded — markers still work");
    expect(icon()).not.toBeNull();
  });

  it("a modified click toggles the selection; a plain click opens the photo and makes its marker draggable", () => {
    expect(icon().classList.contains("leaflet-marker-draggable")).toBe(false);
    act(() => void fireEvent.click(icon(), { metaKey: true }));
    expect(appStore.getState()).toMatchObject({ openPhotoId: null, selectedIds: new Set([1]) });
    act(() => void fireEvent.click(icon(), { shiftKey: true }));
    expect(appStore.getState().selectedIds.size).toBe(0);
    act(() => void fireEvent.click(icon()));
    expect(appStore.getState().openPhotoId).toBe(1);
    expect(icon().classList.contains("leaflet-marker-draggable")).toBe(true);
    act(() => appStore.getState().closeDetail());
    expect(icon().classList.contains("leaflet-marker-draggable")).toBe(false);
  });

  it("dropping the open photo's marker sends latitude then longitude", async () => {
    bridge.on("edit_photo_field", (a) => ({ ...photo(1, { gpsLat: 48.85, gpsLon: 2.35 }), [a!.field as string]: Number(a!.value) }));
    act(() => appStore.getState().openDetail(1));
    const el = icon();
    act(() => {
      fireEvent.mouseDown(el, { clientX: 100, clientY: 100, button: 0, which: 1 });
      fireEvent.mouseMove(el, { clientX: 160, clientY: 130, button: 0, which: 1 });
    });
    await act(() => new Promise((r) => setTimeout(r, 40)));
    act(() => void fireEvent.mouseUp(el, { clientX: 160, clientY: 130, button: 0, which: 1 }));
    await act(() => flush(20));
    const edits = bridge.callsOf("edit_photo_field").map((c) => c.args!);
    expect(edits.map((e) => [e.photoId, e.field])).toEqual([
      [1, "gpsLat"],
      [1, "gpsLon"],
    ]);
    expect(Number(edits[0].value)).toBeLessThan(48.85);
    expect(Number(edits[1].value)).toBeGreaterThan(2.35);
  });
});
