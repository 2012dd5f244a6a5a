import { beforeEach, describe, expect, it } from "vitest";
import { renderHook, act } from "@testing-library/react";
import { appStore, getState, resetAppStore, setState, useAppStore } from "./appStore";
import { actionTargets } from "./actionTargets";
import { deferred, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { photo } from "../test/photoFixture";

let bridge: FakeBridge;
beforeEach(() => {
  resetAppStore();
  bridge = installFakeBridge();
});

describe("selection and detail", () => {
  it("every Set change builds a new Set", () => {
    const before = getState().selectedIds;
    getState().toggleSelect(1);
    const after = getState().selectedIds;
    expect(after).not.toBe(before);
    expect(before.size).toBe(0);
    getState().toggleSelect(1);
    expect(getState().selectedIds.size).toBe(0);

    const pins = getState().pinnedIds;
    getState().togglePin(4);
    expect(getState().pinnedIds).not.toBe(pins);
    expect([...getState().pinnedIds]).toEqual([4]);
  });

  it("selectAll replaces; clearSelection also closes the photo and the lightbox", () => {
    getState().toggleSelect(9);
    getState().selectAll([1, 2]);
    expect([...getState().selectedIds]).toEqual([1, 2]);
    getState().openLightboxFor(2);
    expect(getState()).toMatchObject({ openPhotoId: 2, lightboxOpen: true });
    getState().clearSelection();
    expect(getState()).toMatchObject({ openPhotoId: null, lightboxOpen: false });
    expect(getState().selectedIds.size).toBe(0);
  });

  it("the lightbox belongs to the open photo", () => {
    getState().openLightboxFor(1);
    getState().stepToPhoto(2);
    expect(getState()).toMatchObject({ openPhotoId: 2, lightboxOpen: true });
    getState().openDetail(3);
    expect(getState()).toMatchObject({ openPhotoId: 3, lightboxOpen: false });
    getState().toggleAfShown();
    expect(getState()).toMatchObject({ afShown: true, lightboxOpen: true });
    getState().toggleAfShown();
    expect(getState()).toMatchObject({ afShown: false, lightboxOpen: true });
    getState().setView("map");
    expect(getState()).toMatchObject({ view: "map", openPhotoId: null, lightboxOpen: false });
  });

  it.each([
    [90, 100],
    [500, 320],
    [200, 200],
  ])("setThumbnailSize(%i) stores %i", (px, stored) => {
    getState().setThumbnailSize(px);
    expect(getState().thumbnailSize).toBe(stored);
  });
});

describe("filters, folders, sort", () => {
  it("clearFilters resets the search too", () => {
    getState().setFilter("search", "beach");
    getState().setFilter("make", "Canon");
    expect(getState().filters).toMatchObject({ search: "beach", make: "Canon", lens: "all" });
    getState().clearFilters();
    expect(getState().filters).toEqual({ search: "", make: "all", lens: "all", date: "all", loc: "all", keyword: "all" });
  });

  it("selectFolder: exact, additive toggle, null", () => {
    getState().selectFolder(1);
    getState().selectFolder(2, true);
    expect([...getState().selectedFolderIds]).toEqual([1, 2]);
    getState().selectFolder(1, true);
    expect([...getState().selectedFolderIds]).toEqual([2]);
    getState().selectFolder(3);
    expect([...getState().selectedFolderIds]).toEqual([3]);
    getState().selectFolder(null);
    expect(getState().selectedFolderIds.size).toBe(0);
  });

  it("setSort applies at once and ignores a failure to store it", async () => {
    const reply = deferred<null>();
    bridge.on("set_library_sort", () => reply.promise);
    getState().setSort({ key: "iso", direction: "desc" });
    expect(getState().sort).toEqual({ key: "iso", direction: "desc" });
    expect(bridge.calls[0].args).toEqual({ key: "iso", direction: "desc" });
    reply.reject("database is locked");
    await Promise.resolve();
    expect(getState().toast.visible).toBe(false);
  });

  it.each([
    [null, { key: "iso", direction: "desc" }],
    [{ key: "lens", direction: "desc" }, { key: "lens", direction: "desc" }],
    [{ key: "rating", direction: "sideways" }, { key: "rating", direction: "asc" }],
    [{ key: "stars", direction: "desc" }, { key: "captureTime", direction: "asc" }],
  ])("loadLibrarySort with %o", async (stored, expected) => {
    setState({ sort: { key: "iso", direction: "desc" } });
    bridge.on("get_library_sort", () => stored);
    await getState().loadLibrarySort();
    expect(getState().sort).toEqual(expected);
  });
});

describe("open with", () => {
  const apps = [{ path: "/usr/share/applications/gimp.desktop", name: "GIMP" }];
  beforeEach(() => setState({ photos: [photo(1, { path: "/pics/a.jpg" })] }));

  it("opens with the given application and stores the returned list", async () => {
    bridge.on("plugin:opener|open_path", () => null).on("remember_open_with_app", () => apps);
    await getState().openWithApp(1, apps[0].path);
    expect(bridge.calls).toEqual([
      { cmd: "plugin:opener|open_path", args: { path: "/pics/a.jpg", with: apps[0].path } },
      { cmd: "remember_open_with_app", args: { appPath: apps[0].path } },
    ]);
    expect(getState().openWithApps).toBe(apps);
  });

  it("asks with the picker without an application; cancel stops; unknown photo does nothing", async () => {
    bridge.on("plugin:dialog|open", () => null);
    await getState().openWithApp(1);
    expect(bridge.commands()).toEqual(["plugin:dialog|open"]);
    await getState().openWithApp(42, "/x");
    expect(bridge.calls).toHaveLength(1);
  });

  it("reports a failure of either step", async () => {
    bridge.on("plugin:opener|open_path", () => {
      throw "no such application";
    });
    await getState().openWithApp(1, "/x");
    expect(getState().toast.message).toBe("Couldn't open with that application: no such application");
    expect(bridge.commands()).not.toContain("remember_open_with_app");
  });

  it("add and remove", async () => {
    bridge.on("plugin:dialog|open", () => apps[0].path).on("remember_open_with_app", () => apps);
    await getState().addOpenWithApp();
    expect(getState().openWithApps).toBe(apps);
    bridge.on("remove_open_with_app", () => {
      throw "locked";
    });
    await getState().removeOpenWithApp(apps[0].path);
    expect(getState().toast.message).toBe("Couldn't remove that application: locked");
  });
});

describe("ActionTargets", () => {
  it("the selection in the current sort, else the visible photos", () => {
    setState({
      photos: [photo(1, { iso: 300 }), photo(2, { iso: 100, folderId: 2 }), photo(3, { iso: 200 })],
      sort: { key: "iso", direction: "asc" },
      selectedIds: new Set([1, 2, 99]),
    });
    expect(actionTargets(getState()).map((p) => p.id)).toEqual([2, 1]);
    setState({ selectedIds: new Set(), selectedFolderIds: new Set([1]) });
    expect(actionTargets(getState()).map((p) => p.id)).toEqual([3, 1]);
  });
});

describe("useAppStore", () => {
  it("re-renders only when the selected value changes", () => {
    let renders = 0;
    const { result } = renderHook(() => {
      renders++;
      return useAppStore((s) => s.selectedIds.has(1));
    });
    expect(result.current).toBe(false);
    act(() => getState().toggleSelect(2));
    act(() => getState().showToast("unrelated"));
    expect(renders).toBe(1);
    act(() => getState().toggleSelect(1));
    expect(result.current).toBe(true);
    expect(renders).toBe(2);
    expect(appStore.getState().selectedIds.has(1)).toBe(true);
  });
});
