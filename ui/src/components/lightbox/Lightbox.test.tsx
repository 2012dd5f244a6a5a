// The lightbox, the preview cache behind it and the focus-box geometry.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Photo } from "../../api/types";
import { appStore, resetAppStore } from "../../store/appStore";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { photo } from "../../test/photoFixture";
import { thumbnailCache } from "../library/thumbnailCache";
import { makerNotesCache, previewCache } from "../inspector/photoCaches";
import { Lightbox } from "./Lightbox";
import { focusGeometry } from "./focusBox";

let bridge: FakeBridge;
let made = 0;
const revoked: string[] = [];

async function settle() {
  await act(async () => {
    await flush(20);
  });
}

beforeEach(() => {
  resetAppStore();
  thumbnailCache.empty();
  previewCache.empty();
  makerNotesCache.empty();
  made = 0;
  revoked.length = 0;
  // jsdom has no object URLs
  URL.createObjectURL = vi.fn(() => `blob:preview-${++made}`);
  URL.revokeObjectURL = vi.fn((u: string) => void revoked.push(u));
  bridge = installFakeBridge()
    .on("get_thumbnail", (a) => `/thumbs/${a!.photoId}.jpg`)
    .on("get_preview", () => [255, 216, 255, 217])
    .on("get_maker_notes", () => ({ brand: null, fields: [], focus: null }));
});
afterEach(cleanup);

function openOn(p: Photo, photos: Photo[] = [p]) {
  appStore.setState({ photos, openPhotoId: p.id, lightboxOpen: true });
}

const image = () => document.querySelector<HTMLImageElement>(".lightbox-image");
const rect = (e: HTMLElement) => [e.style.left, e.style.top, e.style.width, e.style.height];

// A photo whose maker notes hold a focus area, open with the focus shown in a 1440 × 900 window.
async function openWithFocus() {
  bridge.on("get_maker_notes", () => ({ brand: "Canon", fields: [], focus: { x: 40, y: 30, w: 10, h: 10 } }));
  window.innerWidth = 1440;
  window.innerHeight = 900;
  openOn(photo(1));
  appStore.setState({ afShown: true });
  render(<Lightbox />);
  await settle();
}

// jsdom loads no image: the drawn one gets its natural size and its load event by hand.
function loadImage(width: number, height: number) {
  const img = image()!;
  Object.defineProperty(img, "naturalWidth", { value: width });
  Object.defineProperty(img, "naturalHeight", { value: height });
  fireEvent.load(img);
}

describe("Lightbox", () => {
  it("shows the thumbnail first, then the preview, with the exposure caption", async () => {
    const preview = deferred<number[]>();
    bridge.on("get_preview", () => preview.promise);
    openOn(photo(1, { aperture: 2.8, shutterSpeed: 0.008, iso: 400 }));
    render(<Lightbox />);
    await settle();
    expect(image()!.getAttribute("src")).toBe("asset://localhost/%2Fthumbs%2F1.jpg");
    preview.resolve([1, 2, 3]);
    await settle();
    expect(image()!.getAttribute("src")).toBe("blob:preview-1");
    expect(screen.getByText("IMG_1.jpg · f/2.8 · 1/125s · ISO 400")).toBeTruthy();
  });

  it("closes on Escape, the backdrop and ✕, but not on the image or caption", async () => {
    openOn(photo(1));
    render(<Lightbox />);
    await settle();
    fireEvent.click(image()!);
    fireEvent.click(document.querySelector(".lightbox-caption")!);
    expect(appStore.getState().lightboxOpen).toBe(true);

    const esc = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    document.dispatchEvent(esc);
    expect(esc.defaultPrevented).toBe(true);
    expect(appStore.getState().lightboxOpen).toBe(false);

    for (const target of [() => document.querySelector(".lightbox")!, () => screen.getByTitle("Close")]) {
      act(() => appStore.setState({ lightboxOpen: true }));
      fireEvent.click(target());
      expect(appStore.getState().lightboxOpen).toBe(false);
    }
  });

  it("fits a small image up to the box and keeps that place when the preview replaces it", async () => {
    const preview = deferred<number[]>();
    bridge.on("get_preview", () => preview.promise);
    await openWithFocus();
    // nothing is drawn before the image's size is known
    expect(image()!.style.visibility).toBe("hidden");
    loadImage(480, 320);
    expect(rect(image()!)).toEqual(["126px", "54px", "1188px", "792px"]);
    expect(rect(document.querySelector<HTMLElement>(".focus-layer")!)).toEqual(rect(image()!));

    preview.resolve([1, 2, 3]);
    await settle();
    expect(image()!.getAttribute("src")).toBe("blob:preview-1");
    expect(rect(image()!)).toEqual(["126px", "54px", "1188px", "792px"]);
  });

  it("draws the focus box over the drawn image once its size is known", async () => {
    await openWithFocus();
    expect(document.querySelector(".focus-box")).toBeNull();
    loadImage(6000, 4000);
    expect(rect(document.querySelector<HTMLElement>(".focus-layer")!)).toEqual(["126px", "54px", "1188px", "792px"]);
    const box = document.querySelector<HTMLElement>(".focus-box")!;
    expect([box.style.left, box.style.top]).toEqual(["45%", "35%"]);
    expect(parseFloat(box.style.width)).toBeCloseTo(118.8);
    expect(parseFloat(box.style.height)).toBeCloseTo(79.2);
  });
});

describe("focusGeometry", () => {
  it.each([
    { focus: { x: 40, y: 30, w: 10, h: 10 }, box: { centerXPct: 45, centerYPct: 35, width: 118.8, height: 79.2 } },
    { focus: { x: 0, y: 0, w: 1, h: 1 }, box: { centerXPct: 0.5, centerYPct: 0.5, width: 40, height: 40 } },
  ])("focus $focus.w% × $focus.h%", ({ focus, box }) => {
    const g = focusGeometry({ width: 1440, height: 900 }, { width: 6000, height: 4000 }, focus);
    expect(g.image.width).toBeCloseTo(1188);
    expect(g.image.height).toBeCloseTo(792);
    expect(g.box.centerXPct).toBeCloseTo(box.centerXPct);
    expect(g.box.centerYPct).toBeCloseTo(box.centerYPct);
    expect(g.box.width).toBeCloseTo(box.width);
    expect(g.box.height).toBeCloseTo(box.height);
  });

  it("an image smaller than the box is enlarged to it", () => {
    const g = focusGeometry({ width: 1440, height: 900 }, { width: 400, height: 300 }, { x: 0, y: 0, w: 50, h: 50 });
    expect([g.image.width, g.image.height, g.image.left, g.image.top]).toEqual([1056, 792, 192, 54]);
  });

  it("a tall image is bound by the window height", () => {
    const g = focusGeometry({ width: 1000, height: 500 }, { width: 1000, height: 2000 }, { x: 0, y: 0, w: 50, h: 50 });
    expect([g.image.width, g.image.height, g.image.left, g.image.top]).toEqual([220, 440, 390, 30]);
  });
});

describe("preview cache", () => {
  it("keeps the four most recently used previews and revokes the URLs it lets go", async () => {
    const photos = [1, 2, 3, 4, 5].map((id) => photo(id));
    openOn(photos[0], photos);
    render(<Lightbox />);
    for (const id of [1, 2, 3, 4, 1, 5]) {
      act(() => appStore.setState({ openPhotoId: id }));
      await settle();
    }
    // 1 was read again before 5 came in, so 2 is the oldest
    expect(bridge.callsOf("get_preview").map((c) => c.args!.photoId)).toEqual([1, 2, 3, 4, 5]);
    expect(previewCache.ids()).toEqual([3, 4, 1, 5]);
    expect(revoked).toEqual(["blob:preview-2"]);

    act(() => appStore.setState({ openPhotoId: 2 }));
    await settle();
    expect(bridge.callsOf("get_preview")).toHaveLength(6);
  });

  it("drops a reply that comes after another photo was opened", async () => {
    const late = deferred<number[]>();
    bridge.on("get_preview", (a) => (a!.photoId === 1 ? late.promise : [9]));
    const photos = [photo(1), photo(2)];
    openOn(photos[0], photos);
    render(<Lightbox />);
    await settle();
    act(() => appStore.setState({ openPhotoId: 2 }));
    await settle();
    late.resolve([1]);
    await settle();
    expect(previewCache.ids()).toEqual([2]);
    expect(made).toBe(1);
  });

  it("loses the previews and maker notes of removed photos, and everything when the library is cleared", async () => {
    previewCache.put(1, "blob:a");
    previewCache.put(2, "blob:b");
    makerNotesCache.put(1, { brand: null, fields: [], focus: null });
    bridge.on("remove_folder", () => [1]).on("get_catalog", () => ({ folders: [], photos: [] }));
    await appStore.getState().removeFolder(7);
    expect(previewCache.ids()).toEqual([2]);
    expect(makerNotesCache.ids()).toEqual([]);
    expect(revoked).toEqual(["blob:a"]);

    bridge.on("clear_library", () => null);
    await appStore.getState().clearLibrary();
    expect(previewCache.ids()).toEqual([]);
    expect(revoked).toEqual(["blob:a", "blob:b"]);
  });
});
