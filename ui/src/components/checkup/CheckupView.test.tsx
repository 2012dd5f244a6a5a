import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { appStore, resetAppStore } from "../../store/appStore";
import type { Photo } from "../../api/types";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { photo } from "../../test/photoFixture";
import { CheckupView } from "./CheckupView";

const complete = { gpsLat: 1, gpsLon: 2, copyright: "© Ann", artist: "Ann", keywords: ["sea"], lens: "50mm" };
const FOLDERS = [
  { id: 1, path: "/coast", name: "coast", parentId: null },
  { id: 2, path: "/hills", name: "hills", parentId: null },
];

let bridge: FakeBridge;
beforeEach(() => {
  resetAppStore();
  bridge = installFakeBridge().on("get_thumbnail", () => Promise.reject("no preview: test"));
});
afterEach(cleanup);

function show(photos: Photo[], over: Partial<ReturnType<typeof appStore.getState>> = {}) {
  appStore.setState({ photos, folders: FOLDERS, ...over });
  render(<CheckupView />);
}

const heads = () => [...document.querySelectorAll(".checkup-group-head")].map((h) => h.textContent);

describe("checkup view", () => {
  it.each([
    [new Set<number>(), "Checkup — All Photos"],
    [new Set([2]), "Checkup — hills"],
    [new Set([1, 2]), "Checkup — 2 folders"],
  ])("names the scope for folders %o", (selectedFolderIds, title) => {
    show([photo(1, { ...complete, folderId: 2 })], { selectedFolderIds });
    expect(screen.getByRole("heading").textContent).toBe(title);
  });

  it("says when nothing is in scope, and when nothing is wrong", () => {
    show([photo(1, complete)], { filters: { ...appStore.getState().filters, search: "zzz" } });
    expect(screen.getByText("No photos match the current folder or filters.")).toBeTruthy();
    cleanup();
    resetAppStore();
    show([photo(1, complete), photo(2, complete)]);
    expect(screen.getByText("2 photos")).toBeTruthy();
    expect(screen.getByText("No issues found in 2 photos.")).toBeTruthy();
  });

  it("lists groups with photos, closed; a head click opens one to its thumbnails", () => {
    show([photo(1, { ...complete, lens: null }), photo(2, { ...complete, lens: null, keywords: [] })]);
    expect(heads()).toEqual(["▸No keywords1", "▸Missing lens2"]);
    expect(document.querySelector(".checkup-thumb")).toBeNull();
    fireEvent.click(screen.getByText("Missing lens"));
    expect(heads()[1]).toBe("▾Missing lens2");
    const thumbs = [...document.querySelectorAll<HTMLElement>(".checkup-thumb")];
    expect(thumbs.map((t) => t.title)).toEqual(["IMG_1.jpg", "IMG_2.jpg"]);
    fireEvent.click(thumbs[1]);
    expect(appStore.getState().openPhotoId).toBe(2);
  });

  it("offers a fix only where a default is set, and applies it without opening the group", async () => {
    const reply = deferred<{ updated: number; failed: number }>();
    bridge.on("batch_edit_field", () => reply.promise).on("get_catalog", () => ({ folders: FOLDERS, photos: [] }));
    show([photo(1, { ...complete, artist: null, copyright: " " }), photo(2, { ...complete, artist: "", copyright: null }), photo(3, complete)], {
      defaultMetadata: { copyright: null, artist: "Ann Lee" },
    });
    expect(screen.queryByText(/Apply my copyright/)).toBeNull();
    const fix = screen.getByText("Apply my artist to all 2") as HTMLButtonElement;
    fireEvent.click(fix);
    expect(fix.textContent).toBe("Applying…");
    expect(fix.disabled).toBe(true);
    expect(document.querySelector(".checkup-thumb")).toBeNull();
    expect(bridge.callsOf("batch_edit_field")[0].args).toEqual({ photoIds: [1, 2], field: "artist", value: "Ann Lee" });
    await act(async () => {
      reply.resolve({ updated: 2, failed: 0 });
      await flush(20);
    });
    expect(appStore.getState().toast.message).toBe("Applied default artist to 2 photos");
  });
});
