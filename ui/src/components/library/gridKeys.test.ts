import { describe, expect, it } from "vitest";
import { gridKeyAction, type GridKeyContext } from "./gridKeys";

// Seven photos in rows of three: [1 2 3] [4 5 6] [7]
const ctx = (over: Partial<GridKeyContext> = {}): GridKeyContext => ({
  visibleIds: [1, 2, 3, 4, 5, 6, 7],
  openPhotoId: 5,
  columns: 3,
  lightboxOpen: false,
  selectionSize: 0,
  ...over,
});

describe("grid keys", () => {
  it.each([
    ["ArrowRight", 5, { kind: "step", photoId: 6 }],
    ["ArrowLeft", 5, { kind: "step", photoId: 4 }],
    ["ArrowDown", 2, { kind: "step", photoId: 5 }],
    ["ArrowDown", 5, { kind: "step", photoId: 7 }], // short last row: clamps to the last photo
    ["ArrowDown", 7, { kind: "none" }], // stays on the last photo
    ["ArrowUp", 2, { kind: "step", photoId: 1 }], // clamps to the first photo
    ["ArrowUp", 1, { kind: "none" }],
    ["ArrowUp", 7, { kind: "step", photoId: 4 }],
    ["ArrowLeft", 1, { kind: "none" }],
    ["ArrowRight", 7, { kind: "none" }],
  ])("%s from %i", (key, open, action) => {
    expect(gridKeyAction({ key }, ctx({ openPhotoId: open }))).toEqual(action);
  });

  it("leaves the arrows alone without an open photo or when it is filtered out", () => {
    expect(gridKeyAction({ key: "ArrowRight" }, ctx({ openPhotoId: null }))).toBeNull();
    expect(gridKeyAction({ key: "ArrowRight" }, ctx({ openPhotoId: 42 }))).toBeNull();
  });

  it("selects the visible photos with Command-A or Control-A in either case", () => {
    for (const e of [{ key: "a", metaKey: true }, { key: "A", ctrlKey: true }]) {
      expect(gridKeyAction(e, ctx({ openPhotoId: null }))).toEqual({ kind: "selectAll" });
    }
    expect(gridKeyAction({ key: "a" }, ctx())).toBeNull();
  });

  it("Escape: lightbox first, then the open photo, then the selection", () => {
    expect(gridKeyAction({ key: "Escape" }, ctx({ lightboxOpen: true, selectionSize: 2 }))).toBeNull();
    expect(gridKeyAction({ key: "Escape" }, ctx({ selectionSize: 2 }))).toEqual({ kind: "closeDetail" });
    expect(gridKeyAction({ key: "Escape" }, ctx({ openPhotoId: null, selectionSize: 2 }))).toEqual({
      kind: "clearSelection",
    });
    expect(gridKeyAction({ key: "Escape" }, ctx({ openPhotoId: null }))).toBeNull();
  });

  it("Space toggles the lightbox and Enter the selection, only with an open photo", () => {
    expect(gridKeyAction({ key: " " }, ctx())).toEqual({ kind: "openLightbox" });
    expect(gridKeyAction({ key: " " }, ctx({ lightboxOpen: true }))).toEqual({ kind: "closeLightbox" });
    expect(gridKeyAction({ key: "Enter" }, ctx())).toEqual({ kind: "toggleSelect", photoId: 5 });
    expect(gridKeyAction({ key: " " }, ctx({ openPhotoId: null }))).toBeNull();
    expect(gridKeyAction({ key: "Enter" }, ctx({ openPhotoId: null }))).toBeNull();
  });
});
