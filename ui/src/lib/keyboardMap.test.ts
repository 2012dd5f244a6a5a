import { describe, expect, it } from "vitest";
import { mapKeyAction, paletteGlobalKey, paletteInputKey, type MapKeyContext } from "./keyboardMap";

describe("palette keys", () => {
  it.each([
    [{ key: "k", metaKey: true }, false, "toggle"],
    [{ key: "K", ctrlKey: true }, true, "toggle"],
    [{ key: "k" }, false, null],
    [{ key: "Escape" }, true, "close"],
    [{ key: "Escape" }, false, null],
  ])("%o with the palette open=%s: %s", (e, open, expected) => {
    expect(paletteGlobalKey(e, open)).toBe(expected);
  });

  it.each([
    ["ArrowDown", 0, 3, { kind: "select", index: 1 }],
    ["ArrowDown", 2, 3, { kind: "select", index: 2 }],
    ["ArrowUp", 0, 3, { kind: "select", index: 0 }],
    ["ArrowUp", 2, 3, { kind: "select", index: 1 }],
    ["ArrowDown", 0, 0, { kind: "select", index: 0 }],
    ["Enter", 1, 3, { kind: "run" }],
    ["a", 1, 3, null],
  ])("%s from %d of %d", (key, selected, count, expected) => {
    expect(paletteInputKey({ key }, selected, count)).toEqual(expected);
  });
});

describe("map keys", () => {
  const ctx = (over: Partial<MapKeyContext> = {}): MapKeyContext => ({
    geotaggedIds: [5, 7, 9],
    openPhotoId: 7,
    lightboxOpen: false,
    selectionSize: 0,
    ...over,
  });

  it.each([
    ["next by ArrowRight", { key: "ArrowRight" }, ctx(), { kind: "step", photoId: 9 }],
    ["next by ArrowDown", { key: "ArrowDown" }, ctx(), { kind: "step", photoId: 9 }],
    ["previous by ArrowUp", { key: "ArrowUp" }, ctx(), { kind: "step", photoId: 5 }],
    ["previous by ArrowLeft", { key: "ArrowLeft" }, ctx(), { kind: "step", photoId: 5 }],
    ["stops at the end", { key: "ArrowRight" }, ctx({ openPhotoId: 9 }), { kind: "none" }],
    ["stops at the start", { key: "ArrowLeft" }, ctx({ openPhotoId: 5 }), { kind: "none" }],
    ["arrows need a geotagged open photo", { key: "ArrowRight" }, ctx({ openPhotoId: 6 }), null],
    ["arrows need an open photo", { key: "ArrowRight" }, ctx({ openPhotoId: null }), null],
    ["⌘A selects", { key: "a", metaKey: true }, ctx(), { kind: "selectAll" }],
    ["Escape closes the photo", { key: "Escape" }, ctx(), { kind: "closeDetail" }],
    ["Escape then clears the selection", { key: "Escape" }, ctx({ openPhotoId: null, selectionSize: 2 }), { kind: "clearSelection" }],
    ["Escape leaves the lightbox to itself", { key: "Escape" }, ctx({ lightboxOpen: true }), null],
    ["Escape with nothing to do", { key: "Escape" }, ctx({ openPhotoId: null }), null],
    ["Space opens the lightbox", { key: " " }, ctx(), { kind: "openLightbox" }],
    ["Space closes it", { key: " " }, ctx({ lightboxOpen: true }), { kind: "closeLightbox" }],
    ["Enter toggles the open photo", { key: "Enter" }, ctx(), { kind: "toggleSelect", photoId: 7 }],
    ["Enter needs an open photo", { key: "Enter" }, ctx({ openPhotoId: null }), null],
  ])("%s", (_name, e, c, expected) => {
    expect(mapKeyAction(e, c)).toEqual(expected);
  });
});
