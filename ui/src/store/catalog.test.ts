import { beforeEach, describe, expect, it } from "vitest";
import { getState, resetAppStore, setState } from "./appStore";
import { registerPhotoCache } from "./caches";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { photo } from "../test/photoFixture";
import type { Folder, RescanResult } from "../api/types";

let bridge: FakeBridge;
const folders: Folder[] = [
  { id: 1, path: "/pics", name: "pics", parentId: null },
  { id: 2, path: "/pics/trip", name: "trip", parentId: 1 },
  { id: 3, path: "/more", name: "more", parentId: null },
];
const catalog = { folders, photos: [photo(1), photo(2)] };
const rescan = (over: Partial<RescanResult> = {}): RescanResult => ({
  updated: 0,
  removed: 0,
  removedIds: [],
  failed: 0,
  skippedRoots: [],
  ...over,
});

beforeEach(() => {
  resetAppStore();
  bridge = installFakeBridge().on("get_catalog", () => catalog);
});

describe("loadCatalog", () => {
  it("replaces folders and photos and flags the load while it runs", async () => {
    const reply = deferred<typeof catalog>();
    bridge.on("get_catalog", () => reply.promise);
    const done = getState().loadCatalog();
    expect(getState().catalogLoading).toBe(true);
    reply.resolve(catalog);
    await done;
    expect(getState()).toMatchObject({ catalogLoading: false, folders, photos: catalog.photos });
  });

  it("keeps what it had on failure and shows nothing", async () => {
    setState({ photos: [photo(7)], selectedIds: new Set([7]) });
    bridge.on("get_catalog", () => {
      throw "database is locked";
    });
    await getState().loadCatalog();
    expect(getState().photos.map((p) => p.id)).toEqual([7]);
    expect(getState().catalogLoading).toBe(false);
    expect(getState().toast.visible).toBe(false);
  });

  it("keeps selection, pins and the open photo across a reload", async () => {
    setState({ selectedIds: new Set([99]), pinnedIds: new Set([1]), openPhotoId: 99 });
    await getState().loadCatalog();
    expect([...getState().selectedIds]).toEqual([99]);
    expect([...getState().pinnedIds]).toEqual([1]);
    expect(getState().openPhotoId).toBe(99);
  });
});

describe("importFolder", () => {
  it("sends nothing when the picker is cancelled", async () => {
    bridge.on("plugin:dialog|open", () => null);
    await getState().importFolder();
    expect(bridge.commands()).toEqual(["plugin:dialog|open"]);
    expect(getState().importStatus).toBeNull();
  });

  it("listens before importing, shows progress, reloads and reports", async () => {
    const reply = deferred<unknown>();
    bridge.on("plugin:dialog|open", () => "/pics").on("import_folder", () => reply.promise);
    const done = getState().importFolder();
    await flush();
    expect(bridge.commands()).toEqual(["plugin:dialog|open", "plugin:event|listen", "import_folder"]);
    expect(bridge.callsOf("import_folder")[0].args).toEqual({ path: "/pics" });
    expect(getState().importStatus).toEqual({ active: true, scanned: 0, total: 0 });
    bridge.emit("import://progress", { scanned: 2, total: 5, currentFile: "/pics/a.jpg" });
    expect(getState().importStatus).toEqual({ active: true, scanned: 2, total: 5 });

    reply.resolve({ imported: 4, skipped: 0, failed: 1 });
    await done;
    expect(bridge.commands().slice(3)).toEqual(["plugin:event|unlisten", "get_catalog"]);
    expect(bridge.listeners.size).toBe(0);
    expect(getState().importStatus).toBeNull();
    expect(getState().toast).toMatchObject({ message: "Imported 4 photos · 1 failed", visible: true, undo: null });
  });

  it.each([
    [{ imported: 1, skipped: 0, failed: 0 }, "Imported 1 photo"],
    [{ imported: 0, skipped: 3, failed: 0 }, "Imported 0 photos"],
  ])("toast for %o", async (result, text) => {
    bridge.on("plugin:dialog|open", () => "/pics").on("import_folder", () => result);
    await getState().importFolder();
    expect(getState().toast.message).toBe(text);
  });

  it("reports a failure without reloading and ends the progress", async () => {
    bridge.on("plugin:dialog|open", () => "/pics").on("import_folder", () => {
      throw "Folder not found";
    });
    await getState().importFolder();
    expect(getState().toast.message).toBe("Import failed: Folder not found");
    expect(bridge.commands()).not.toContain("get_catalog");
    expect(bridge.commands()).toContain("plugin:event|unlisten");
    expect(getState().importStatus).toBeNull();
  });
});

describe("rescans", () => {
  it.each<[string, RescanResult]>([
    ["Rescan complete: 0 updated · 1 folder unavailable", rescan({ skippedRoots: ["/gone"] })],
    [
      "Rescan complete: 3 updated · 2 removed · 1 failed · 2 folders unavailable",
      rescan({ updated: 3, removed: 2, removedIds: [1, 2], failed: 1, skippedRoots: ["/x", "/y"] }),
    ],
    ["Rescan complete: 5 updated", rescan({ updated: 5 })],
  ])("library: %s", async (text, result) => {
    bridge.on("rescan_library", () => result);
    await getState().rescanLibrary();
    expect(getState().toast.message).toBe(text);
    expect(getState().importStatus).toBeNull();
  });

  it.each<[string, RescanResult]>([
    ['"trip" isn\'t available right now — rescan skipped', rescan({ skippedRoots: ["/pics"] })],
    ['Rescanned "trip": 3 updated · 2 removed · 1 failed', rescan({ updated: 3, removed: 2, removedIds: [1, 2], failed: 1 })],
  ])("folder: %s", async (text, result) => {
    bridge.on("rescan_folder", () => result);
    await getState().rescanFolder(2, "trip");
    expect(bridge.callsOf("rescan_folder")[0].args).toEqual({ folderId: 2 });
    expect(getState().toast.message).toBe(text);
  });

  it("drops removed ids from the caches before the reload", async () => {
    const events: string[] = [];
    const unregister = registerPhotoCache({
      drop: (ids) => events.push(`drop ${ids.join(",")}`),
      empty: () => events.push("empty"),
    });
    bridge.on("rescan_library", () => rescan({ removed: 2, removedIds: [4, 9] }));
    bridge.on("get_catalog", () => {
      events.push("reload");
      return catalog;
    });
    await getState().rescanLibrary();
    unregister();
    expect(events).toEqual(["drop 4,9", "reload"]);
  });

  it("reports a failure as Rescan failed", async () => {
    bridge.on("rescan_folder", () => {
      throw "Folder not found";
    });
    await getState().rescanFolder(2, "trip");
    expect(getState().toast.message).toBe("Rescan failed: Folder not found");
    expect(bridge.commands()).not.toContain("get_catalog");
  });
});

describe("removeFolder", () => {
  beforeEach(() => setState({ folders }));

  it("removes, reloads, and offers an Undo that re-imports the same path", async () => {
    bridge.on("remove_folder", () => [1, 2, 3]);
    await getState().removeFolder(1);
    expect(bridge.commands()).toEqual(["remove_folder", "get_catalog"]);
    const { toast } = getState();
    expect(toast.message).toBe("Removed folder from catalog: 3 photos");
    expect(toast.undo).toBeTypeOf("function");

    bridge.on("import_folder", () => ({ imported: 3, skipped: 0, failed: 0 }));
    await toast.undo!();
    expect(bridge.commands().slice(2)).toEqual(["import_folder", "get_catalog"]);
    expect(bridge.callsOf("import_folder")[0].args).toEqual({ path: "/pics" });
    // the undo has no progress display and no toast of its own
    expect(bridge.commands()).not.toContain("plugin:event|listen");
    expect(getState().toast.message).toBe("Removed folder from catalog: 3 photos");
  });

  it("offers no Undo for a folder it does not know, and says one photo", async () => {
    bridge.on("remove_folder", () => [5]);
    await getState().removeFolder(42);
    expect(getState().toast).toMatchObject({ message: "Removed folder from catalog: 1 photo", undo: null });
  });

  it("reports a failure", async () => {
    bridge.on("remove_folder", () => {
      throw "Folder not found";
    });
    await getState().removeFolder(1);
    expect(getState().toast.message).toBe("Couldn't remove folder: Folder not found");
  });
});

describe("clearLibrary", () => {
  it("empties the catalog state, keeps filters and view, and re-imports roots in order on Undo", async () => {
    setState({
      ...catalog,
      selectedIds: new Set([1]),
      pinnedIds: new Set([2]),
      selectedFolderIds: new Set([1]),
      expandedFolderIds: new Set([1]),
      openPhotoId: 1,
      settingsOpen: true,
      view: "map",
      filters: { ...getState().filters, make: "Canon" },
    });
    let emptied = 0;
    const unregister = registerPhotoCache({ drop: () => {}, empty: () => emptied++ });
    bridge.on("clear_library", () => null);
    const done = getState().clearLibrary();
    expect(getState().clearingLibrary).toBe(true);
    await done;
    unregister();
    const s = getState();
    expect(emptied).toBe(1);
    expect(s).toMatchObject({ photos: [], folders: [], openPhotoId: null, settingsOpen: false, clearingLibrary: false, view: "map" });
    expect([s.selectedIds.size, s.pinnedIds.size, s.selectedFolderIds.size, s.expandedFolderIds.size]).toEqual([0, 0, 0, 0]);
    expect(s.filters.make).toBe("Canon");
    expect(s.toast.message).toBe("Library cleared · originals and XMP sidecars untouched");

    const order: string[] = [];
    const first = deferred<unknown>();
    bridge.on("import_folder", (args) => {
      order.push(args!.path as string);
      return args!.path === "/pics" ? first.promise : { imported: 0, skipped: 0, failed: 0 };
    });
    const undone = s.toast.undo!();
    await flush();
    expect(order).toEqual(["/pics"]); // the second waits for the first
    first.reject("disk gone");
    await undone;
    expect(order).toEqual(["/pics", "/more"]);
    expect(bridge.commands().at(-1)).toBe("get_catalog");
  });

  it("has no Undo without root folders; a failure resets the flag", async () => {
    bridge.on("clear_library", () => null);
    await getState().clearLibrary();
    expect(getState().toast.undo).toBeNull();

    setState({ ...catalog });
    bridge.on("clear_library", () => {
      throw "database is locked";
    });
    await getState().clearLibrary();
    expect(getState().clearingLibrary).toBe(false);
    expect(getState().photos).toHaveLength(2);
    expect(getState().toast.message).toBe("Couldn't clear library: database is locked");
  });
});
