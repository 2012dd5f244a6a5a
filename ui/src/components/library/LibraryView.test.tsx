// The library as the user meets it: the App root against a recorded fake of the shell's
// command call, with the grid's scroll area given a real size.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../../App";
import { appStore, resetAppStore } from "../../store/appStore";
import type { Folder, Photo } from "../../api/types";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { photo } from "../../test/photoFixture";
import { sizeElementsOfClass } from "../../test/elementSize";
import { thumbnailCache } from "./thumbnailCache";
import { tileRenderProbe } from "./PhotoTile";

const GRID_WIDTH = 860; // 4 columns of 168 px, rows 180 px apart
const GRID_HEIGHT = 600;

sizeElementsOfClass("photo-grid-scroll", GRID_WIDTH, GRID_HEIGHT);

const FOLDERS: Folder[] = [
  { id: 1, path: "/shoots/coast", name: "coast", parentId: null },
  { id: 2, path: "/shoots/coast/day2", name: "day2", parentId: 1 },
];

const PHOTOS: Photo[] = [
  photo(1, { make: "Canon", aperture: 4, dateTaken: "2024:05:01 10:00:00", gpsLat: 48.1, gpsLon: -3.2 }),
  photo(2, { make: "Nikon", aperture: 2.8, dateTaken: "2024:05:02 10:00:00", dirty: true }),
  photo(3, { make: "Canon", aperture: null, dateTaken: "2024:04:01 10:00:00" }),
  photo(4, { make: "Canon", aperture: 8, folderId: 2, dateTaken: "2024:06:01 10:00:00" }),
  photo(5, { make: "Canon", aperture: 4, dateTaken: "2024:03:01 10:00:00", keywords: ["Beach Day"] }),
];

let bridge: FakeBridge;

function answerStartup(b: FakeBridge, photos: Photo[], folders: Folder[] = FOLDERS) {
  return b
    .on("get_catalog", () => ({ folders, photos }))
    .on("get_keyword_vocabulary", () => [])
    .on("get_keyword_sets", () => [])
    .on("get_write_mode", () => "sidecar")
    .on("get_default_metadata", () => ({ copyright: null, artist: null }))
    .on("get_open_with_apps", () => [])
    .on("get_library_sort", () => ({ key: "aperture", direction: "desc" }))
    .on("set_library_sort", () => null)
    .on("get_thumbnail", (a) => {
      if (a!.photoId === 3) throw "no preview: no embedded image";
      return `/data/thumbnails/${a!.photoId}.jpg`;
    });
}

async function settle() {
  await act(async () => {
    await flush(20);
  });
}

const tileIds = () =>
  [...document.querySelectorAll<HTMLElement>(".photo-tile")].map((t) => Number(t.dataset.photoId));
const tile = (id: number) => document.querySelector<HTMLElement>(`.photo-tile[data-photo-id="${id}"]`)!;

beforeEach(() => {
  resetAppStore();
  thumbnailCache.empty();
  bridge = installFakeBridge();
});
afterEach(() => {
  cleanup();
  tileRenderProbe.onRender = null;
});

describe("library view", () => {
  it("starts the six loads at once and shows the catalog in the stored sort", async () => {
    answerStartup(bridge, PHOTOS);
    render(<App />);
    const loads = ["get_catalog", "get_keyword_vocabulary", "get_keyword_sets", "get_write_mode"];
    loads.push("get_default_metadata", "get_open_with_apps", "get_library_sort");
    expect(bridge.commands()).toEqual(expect.arrayContaining(loads));
    await settle();
    expect(bridge.callsOf("plugin:event|listen").map((c) => c.args!.event)).toHaveLength(8);

    expect(screen.getByText("5 of 5 photos")).toBeTruthy();
    // aperture, high to low; ties by capture time; no aperture last
    expect(tileIds()).toEqual([4, 5, 1, 2, 3]);
    expect(screen.getByTitle("Reverse sort order").textContent).toBe("↓ High → Low");

    const img = tile(1).querySelector("img")!;
    expect(img.getAttribute("src")).toBe(`asset://localhost/${encodeURIComponent("/data/thumbnails/1.jpg")}`);
    expect(img.getAttribute("draggable")).toBe("false");
    expect(within(tile(3)).getByText("No preview")).toBeTruthy();
    expect(bridge.callsOf("get_thumbnail").filter((c) => c.args!.photoId === 3)).toHaveLength(1);

    expect(screen.getByText("1 unsaved")).toBeTruthy();
    expect(within(tile(1)).getByTitle("Geotagged")).toBeTruthy();
    expect(within(tile(2)).getByTitle("Unsaved edits")).toBeTruthy();
  });

  it("filters by make with a chip, sorts, and selects with the check box and Ctrl-A", async () => {
    answerStartup(bridge, PHOTOS);
    render(<App />);
    await settle();

    fireEvent.change(screen.getByRole("combobox", { name: "All makes" }), { target: { value: "Nikon" } });
    expect(screen.getByText("1 of 5 photos")).toBeTruthy();
    expect(tileIds()).toEqual([2]);
    const chip = document.querySelector(".filter-chip")!;
    expect(chip.textContent).toContain("Nikon");
    fireEvent.click(within(chip as HTMLElement).getByRole("button"));
    expect(tileIds()).toHaveLength(5);

    fireEvent.change(screen.getByRole("combobox", { name: "Sort by" }), { target: { value: "filename" } });
    expect(bridge.callsOf("set_library_sort").at(-1)!.args).toEqual({ key: "filename", direction: "desc" });
    expect(tileIds()).toEqual([5, 4, 3, 2, 1]);

    fireEvent.click(within(tile(4)).getByRole("checkbox"));
    expect(appStore.getState().openPhotoId).toBeNull(); // the check box does not open the photo
    expect(screen.getByText("1 selected")).toBeTruthy();

    fireEvent.change(screen.getByPlaceholderText("Filter by filename or keyword…"), { target: { value: "beach" } });
    expect(tileIds()).toEqual([5]);
    fireEvent.keyDown(window, { key: "a", ctrlKey: true });
    expect([...appStore.getState().selectedIds]).toEqual([5]); // exactly the visible photos
    expect(screen.getByText("1 selected")).toBeTruthy();
  });

  it("opens a photo on click, steps with the arrows and closes on Escape", async () => {
    answerStartup(bridge, PHOTOS);
    render(<App />);
    await settle();
    fireEvent.click(tile(5));
    expect(appStore.getState().openPhotoId).toBe(5);
    expect(tile(5).classList.contains("open")).toBe(true);
    fireEvent.keyDown(window, { key: "ArrowRight" });
    expect(appStore.getState().openPhotoId).toBe(1);
    fireEvent.keyDown(window, { key: "Enter" });
    expect(appStore.getState().selectedIds.has(1)).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(appStore.getState().openPhotoId).toBeNull();
    expect(appStore.getState().selectedIds.size).toBe(1);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(appStore.getState().selectedIds.size).toBe(0);
  });

  it("an Escape that closes a context menu leaves the open photo open", async () => {
    answerStartup(bridge, PHOTOS);
    render(<App />);
    await settle();
    fireEvent.click(tile(5));
    fireEvent.contextMenu(tile(1), { clientX: 50, clientY: 50 });
    expect(screen.getByText("Open With…")).toBeTruthy();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(appStore.getState().contextMenu).toBeNull();
    expect(appStore.getState().openPhotoId).toBe(5);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(appStore.getState().openPhotoId).toBeNull();
  });

  // The menu's Select All runs the web view's select-all command, which first fires selectstart.
  it("the select-all command selects the visible photos, but not a text selection the pointer starts", async () => {
    answerStartup(bridge, PHOTOS);
    render(<App />);
    await settle();
    const selectAll = (target: Element) => {
      const e = new Event("selectstart", { bubbles: true, cancelable: true });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    fireEvent.mouseDown(document.body);
    expect(selectAll(document.body)).toBe(false);
    expect(appStore.getState().selectedIds.size).toBe(0);
    fireEvent.mouseUp(document.body);

    const search = screen.getByPlaceholderText("Filter by filename or keyword…");
    fireEvent.change(search, { target: { value: "beach" } });
    search.focus();
    expect(selectAll(search)).toBe(false);
    expect(appStore.getState().selectedIds.size).toBe(0);
    search.blur();

    expect(selectAll(document.body)).toBe(true);
    expect([...appStore.getState().selectedIds]).toEqual([5]);
  });

  it("tells a catalog still loading from an empty one", async () => {
    const reply = deferred<{ folders: Folder[]; photos: Photo[] }>();
    answerStartup(bridge, []).on("get_catalog", () => reply.promise);
    render(<App />);
    await settle();
    // the other loads did not wait for the catalog
    for (const cmd of ["get_keyword_sets", "get_write_mode", "get_default_metadata", "get_open_with_apps", "get_library_sort"]) {
      expect(bridge.callsOf(cmd)).toHaveLength(1);
    }
    expect(screen.getByText("0 of 0 photos")).toBeTruthy();
    expect(screen.getByText("No photos match these filters.")).toBeTruthy();
    reply.resolve({ folders: [], photos: [] });
    await settle();
    expect(screen.getByText("No photos imported yet.")).toBeTruthy();
    expect(screen.queryByText("0 of 0 photos")).toBeNull();
  });

  it("asks before clearing the library from the menu, and only the confirm button clears", async () => {
    answerStartup(bridge, [PHOTOS[0]]).on("clear_library", () => null);
    render(<App />);
    await settle();
    act(() => bridge.emit("menu://clear-library"));
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).getByText("Clear library?")).toBeTruthy();
    expect(
      within(dialog).getByText(
        "Remove all 1 photo and folders from the catalog index? Files on disk are never touched.",
      ),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByText("Cancel"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.callsOf("clear_library")).toHaveLength(0);

    act(() => bridge.emit("menu://clear-library"));
    fireEvent.click(within(screen.getByRole("alertdialog")).getByText("Clear library"));
    await settle();
    expect(bridge.callsOf("clear_library")).toHaveLength(1);
  });

  it.each([
    [[false, false], ""],
    [[true, false], " 1 of it has unsaved edits that will be lost."],
    [[true, true], " 2 of them have unsaved edits that will be lost."],
  ])("the clear-library confirmation names the photos with unsaved edits: %o", async (dirty, suffix) => {
    answerStartup(
      bridge,
      dirty.map((d, i) => photo(i + 1, { dirty: d })),
    );
    render(<App />);
    await settle();
    act(() => bridge.emit("menu://clear-library"));
    expect(within(screen.getByRole("alertdialog")).getByText(/^Remove all/).textContent).toBe(
      "Remove all 2 photos and folders from the catalog index? Files on disk are never touched." + suffix,
    );
  });

  it("removes a root folder after a confirmation that counts its photos and unsaved edits", async () => {
    const photos = [photo(1, { folderId: 1 }), photo(2, { folderId: 2, dirty: true }), photo(3, { folderId: 2 })];
    answerStartup(bridge, photos).on("remove_folder", () => [1, 2, 3]);
    render(<App />);
    await settle();
    const coast = screen.getByText("coast").closest(".folder-row")!;
    expect(coast.querySelector(".folder-count")!.textContent).toBe("3");
    fireEvent.contextMenu(coast, { clientX: 40, clientY: 100 });
    fireEvent.click(screen.getByText("Remove folder…"));
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.querySelector(".confirm-message")!.textContent).toBe(
      'This removes "coast" and 3 photos from the catalog index only — files on disk are never touched. ' +
        "Re-import the folder any time to bring it back. 1 of it has unsaved edits that will be lost.",
    );
    fireEvent.click(within(dialog).getByText("Remove folder"));
    await settle();
    expect(bridge.callsOf("remove_folder")[0].args).toEqual({ folderId: 1 });
  });

  it("the chevron only expands; where a folder has no children, it selects like the rest of the row", async () => {
    answerStartup(bridge, PHOTOS);
    render(<App />);
    await settle();
    const chevron = (name: string) => screen.getByText(name).closest(".folder-row")!.querySelector(".folder-chevron")!;
    fireEvent.click(chevron("coast"));
    expect(appStore.getState().expandedFolderIds.has(1)).toBe(true);
    expect(appStore.getState().selectedFolderIds.size).toBe(0);
    fireEvent.click(chevron("day2"));
    expect([...appStore.getState().selectedFolderIds]).toEqual([2]);
    expect(appStore.getState().expandedFolderIds.has(2)).toBe(false);
  });

  // The key hints name the platform's own modifier, as its menus do.
  it.each([
    ["MacIntel", "⌘-click", "⌘K"],
    ["Linux x86_64", "Ctrl-click", "Ctrl K"],
  ])("on %s: two selected folders joined in the breadcrumb under the title Library, hints %s and %s", async (platform, click, palette) => {
    const stub = vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    try {
      answerStartup(bridge, PHOTOS);
      appStore.setState({ expandedFolderIds: new Set([1]) });
      render(<App />);
      await settle();
      fireEvent.click(screen.getByText("coast"));
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("coast");
      fireEvent.click(screen.getByText("day2"), { ctrlKey: true });
      expect(document.querySelector(".breadcrumb")!.textContent).toBe(`coast  +  day2  (${click} to adjust)`);
      expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Library");
      expect(document.querySelector(".palette-hint kbd")!.textContent).toBe(palette);
    } finally {
      stub.mockRestore();
    }
  });
});

describe("top bar", () => {
  it("shows import progress, and the unsaved count with a confirmed discard", async () => {
    answerStartup(bridge, PHOTOS.map((p) => ({ ...p, dirty: p.id <= 2 }))).on("discard_all_dirty", () => ({
      updated: 2,
      failed: 0,
    }));
    render(<App />);
    await settle();
    act(() => appStore.setState({ importStatus: { active: true, scanned: 0, total: 0 } }));
    expect(screen.getByText("Scanning folder…")).toBeTruthy();
    expect(screen.getByText("⟳ Rescan Library").closest("button")!.disabled).toBe(true);
    act(() => appStore.setState({ importStatus: { active: true, scanned: 3, total: 10 } }));
    expect(screen.getByText("Importing 3/10…")).toBeTruthy();
    act(() => appStore.setState({ importStatus: null }));
    expect(document.querySelector(".import-pill")).toBeNull();

    expect(screen.getByText("2 unsaved")).toBeTruthy();
    fireEvent.click(screen.getByText("Discard all"));
    expect(within(screen.getByRole("alertdialog")).getByText("Discard 2 unsaved photos?")).toBeTruthy();
    fireEvent.click(screen.getByText("Discard changes"));
    await settle();
    expect(bridge.callsOf("discard_all_dirty")).toHaveLength(1);

    act(() => appStore.getState().setView("map"));
    expect(screen.queryByLabelText("Thumbnail size")).toBeNull();
  });
});

describe("photo grid", () => {
  const many = Array.from({ length: 1000 }, (_, i) => photo(i + 1, { dateTaken: `2024:01:01 00:00:${String(i % 60).padStart(2, "0")}` }));

  it("renders only the rows in view and four beyond each edge", async () => {
    answerStartup(bridge, many).on("get_library_sort", () => null);
    render(<App />);
    await settle();
    const rows = () => [...document.querySelectorAll<HTMLElement>(".photo-grid-row")].map((r) => Number(r.dataset.row));
    // 600 px show rows 0..3 of 180 px; four more below, none above the first
    expect(rows()).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(document.querySelectorAll(".photo-tile")).toHaveLength(32);

    const scroller = document.querySelector<HTMLElement>(".photo-grid-scroll")!;
    scroller.scrollTop = 1800; // row 10 at the top edge
    fireEvent.scroll(scroller);
    await settle();
    expect(rows()).toEqual([6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17]);
    // thumbnails are asked only for rendered tiles
    expect(bridge.callsOf("get_thumbnail").length).toBeLessThanOrEqual(48 + 32);
  });

  it("re-renders only the tiles whose selection, pin or open state changed", async () => {
    answerStartup(bridge, PHOTOS.map((p) => ({ ...p })));
    render(<App />);
    await settle();
    const renders: number[] = [];
    tileRenderProbe.onRender = (id) => renders.push(id);

    fireEvent.click(within(tile(2)).getByRole("checkbox"));
    expect(renders).toEqual([2]);
    renders.length = 0;
    act(() => appStore.getState().toggleSelect(4));
    expect(renders).toEqual([4]);
    renders.length = 0;
    fireEvent.click(within(tile(1)).getByTitle("Pin photo"));
    expect(renders).toEqual([1]);
    renders.length = 0;
    act(() => appStore.getState().showToast("unrelated"));
    expect(renders).toEqual([]);
  });

  it("starts a native drag after 5 pixels and swallows the click; a shorter press opens the photo", async () => {
    answerStartup(bridge, PHOTOS).on("start_photo_drag", () => null);
    render(<App />);
    await settle();
    const t = tile(5);

    const down = fireEvent.mouseDown(t, { button: 0, clientX: 100, clientY: 100 });
    expect(down).toBe(false); // default prevented: WebKit must not start its own drag
    fireEvent.mouseMove(window, { buttons: 1, clientX: 104, clientY: 100 });
    fireEvent.mouseUp(window);
    fireEvent.click(t);
    expect(bridge.callsOf("start_photo_drag")).toHaveLength(0);
    expect(appStore.getState().openPhotoId).toBe(5);
    act(() => appStore.getState().closeDetail());

    act(() => appStore.getState().selectAll([5, 1]));
    fireEvent.mouseDown(t, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.mouseMove(window, { buttons: 1, clientX: 103, clientY: 104, altKey: true });
    fireEvent.mouseUp(window);
    fireEvent.click(t);
    const drag = bridge.callsOf("start_photo_drag");
    expect(drag).toHaveLength(1);
    expect(drag[0].args!.includeSidecars).toBe(true);
    expect([...(drag[0].args!.photoIds as number[])].sort()).toEqual([1, 5]);
    expect(appStore.getState().openPhotoId).toBeNull();
  });

  it("a press on another tile commits the inspector value being typed to the photo it was typed for", async () => {
    answerStartup(bridge, PHOTOS).on("edit_photo_field", (a) => ({
      ...PHOTOS.find((p) => p.id === a!.photoId)!,
      [a!.field as string]: a!.value,
      dirty: true,
    }));
    render(<App />);
    await settle();
    fireEvent.click(tile(5));
    const box = screen.getByRole("textbox", { name: "Title" });
    act(() => box.focus());
    fireEvent.change(box, { target: { value: "Dunes" } });

    fireEvent.mouseDown(tile(1), { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseUp(window);
    fireEvent.click(tile(1));
    await settle();
    expect(bridge.callsOf("edit_photo_field").map((c) => c.args)).toEqual([
      { photoId: 5, field: "title", value: "Dunes" },
    ]);
    expect(appStore.getState().openPhotoId).toBe(1);
  });

  it("applies a dropped field to the selection it belongs to and ignores text that is no payload", async () => {
    answerStartup(bridge, PHOTOS).on("apply_fields", () => ({ updated: 2, failed: 0 }));
    render(<App />);
    await settle();
    act(() => appStore.getState().selectAll([1, 2]));
    const payload = JSON.stringify({ kind: "field", field: "artist", value: "Ana", label: "Artist" });
    const data = (text: string) => ({ dataTransfer: { getData: () => text, dropEffect: "none", types: ["text/plain"] } });

    fireEvent.dragEnter(tile(1), data(payload));
    expect(within(tile(1)).getByText("Apply to 2 selected")).toBeTruthy();
    fireEvent.drop(tile(1), data("not json"));
    await settle();
    expect(bridge.callsOf("apply_fields")).toHaveLength(0);

    fireEvent.drop(tile(1), data(payload));
    await settle();
    expect(bridge.callsOf("apply_fields")[0].args).toEqual({
      photoIds: [1, 2],
      fields: [{ field: "artist", value: "Ana" }],
    });
  });
});
