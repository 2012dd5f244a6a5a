import { beforeEach, describe, expect, it } from "vitest";
import * as api from "./client";
import { COMMANDS, COMMAND_NAMES, type CommandName } from "./commands";
import { errorText } from "./ipc";
import { listen, EVENTS, onImportProgress } from "./events";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

const strip = { gps: true, serialNumbers: false, makerNotes: true, keywordsAndCredit: false, everything: false };
const sheetPhotos = [{ id: 1, captionLines: ["a"], columns: ["b"] }];

// Every wrapper with sample arguments and the exact argument object it must send.
const WRAPPERS: [CommandName, () => Promise<unknown>, Record<string, unknown> | undefined][] = [
  ["get_catalog", () => api.getCatalog(), undefined],
  ["import_folder", () => api.importFolder("/p"), { path: "/p" }],
  ["rescan_library", () => api.rescanLibrary(), undefined],
  ["rescan_folder", () => api.rescanFolder(3), { folderId: 3 }],
  ["remove_folder", () => api.removeFolder(3), { folderId: 3 }],
  ["clear_library", () => api.clearLibrary(), undefined],
  ["write_text_file", () => api.writeTextFile("/a.csv", "x"), { path: "/a.csv", content: "x" }],
  [
    "generate_contact_sheet",
    () => api.generateContactSheet(sheetPhotos, ["H"], "table", "landscape", "dark", "/s.pdf"),
    { photos: sheetPhotos, columnHeaders: ["H"], format: "table", pageOrientation: "landscape", theme: "dark", destPath: "/s.pdf" },
  ],
  ["get_open_with_apps", () => api.getOpenWithApps(), undefined],
  ["remember_open_with_app", () => api.rememberOpenWithApp("/A.app"), { appPath: "/A.app" }],
  ["remove_open_with_app", () => api.removeOpenWithApp("/A.app"), { appPath: "/A.app" }],
  ["edit_photo_field", () => api.editPhotoField(1, "iso", "200"), { photoId: 1, field: "iso", value: "200" }],
  ["batch_edit_field", () => api.batchEditField([1, 2], "lens", "L"), { photoIds: [1, 2], field: "lens", value: "L" }],
  ["shift_timestamps", () => api.shiftTimestamps([1], -60), { photoIds: [1], deltaSeconds: -60 }],
  [
    "preview_geotag_from_gpx",
    () => api.previewGeotagFromGpx([1], "/t.gpx", 30, 300),
    { photoIds: [1], gpxPath: "/t.gpx", timeOffsetSeconds: 30, maxGapSeconds: 300 },
  ],
  [
    "apply_geotag_from_gpx",
    () => api.applyGeotagFromGpx([1], "/t.gpx", 30, 300),
    { photoIds: [1], gpxPath: "/t.gpx", timeOffsetSeconds: 30, maxGapSeconds: 300 },
  ],
  ["suggest_gpx_offset", () => api.suggestGpxOffset([1], "/t.gpx"), { photoIds: [1], gpxPath: "/t.gpx" }],
  [
    "apply_fields",
    () => api.applyFields([1], [{ field: "title", value: "T" }]),
    { photoIds: [1], fields: [{ field: "title", value: "T" }] },
  ],
  ["set_photo_keywords", () => api.setPhotoKeywords(1, ["a"]), { photoId: 1, keywords: ["a"] }],
  ["add_keywords_to_photos", () => api.addKeywordsToPhotos([1], ["a"]), { photoIds: [1], keywords: ["a"] }],
  ["set_keywords_for_photos", () => api.setKeywordsForPhotos([1], ["a"]), { photoIds: [1], keywords: ["a"] }],
  ["get_keyword_vocabulary", () => api.getKeywordVocabulary(), undefined],
  ["get_keyword_sets", () => api.getKeywordSets(), undefined],
  ["create_keyword_set", () => api.createKeywordSet("S"), { name: "S" }],
  ["rename_keyword_set", () => api.renameKeywordSet(4, "S"), { id: 4, name: "S" }],
  ["delete_keyword_set", () => api.deleteKeywordSet(4), { id: 4 }],
  ["add_keyword_set_item", () => api.addKeywordSetItem(4, "k"), { setId: 4, keyword: "k" }],
  ["remove_keyword_set_item", () => api.removeKeywordSetItem(9), { itemId: 9 }],
  ["reorder_keyword_set_items", () => api.reorderKeywordSetItems(4, [9, 8]), { setId: 4, itemIds: [9, 8] }],
  ["save_photos", () => api.savePhotos([1]), { photoIds: [1] }],
  ["save_all_dirty", () => api.saveAllDirty(), undefined],
  ["discard_photo", () => api.discardPhoto(1), { photoId: 1 }],
  ["discard_all_dirty", () => api.discardAllDirty(), undefined],
  ["get_write_mode", () => api.getWriteMode(), undefined],
  ["set_write_mode", () => api.setWriteMode("direct"), { mode: "direct" }],
  ["get_thumbnail", () => api.getThumbnail(1), { photoId: 1 }],
  ["get_preview", () => api.getPreview(1), { photoId: 1 }],
  ["start_photo_drag", () => api.startPhotoDrag([1, 2], true), { photoIds: [1, 2], includeSidecars: true }],
  [
    "rename_photos",
    () => api.renamePhotos([{ photoId: 1, newFilename: "n.jpg" }]),
    { renames: [{ photoId: 1, newFilename: "n.jpg" }] },
  ],
  [
    "check_rename_targets",
    () => api.checkRenameTargets([{ photoId: 1, newFilename: "n.jpg" }]),
    { renames: [{ photoId: 1, newFilename: "n.jpg" }] },
  ],
  ["export_photos", () => api.exportPhotos([1], "/out", strip), { photoIds: [1], destDir: "/out", strip }],
  ["get_maker_notes", () => api.getMakerNotes(1), { photoId: 1 }],
  ["reverse_geocode_photo", () => api.reverseGeocodePhoto(1), { photoId: 1 }],
  ["get_default_metadata", () => api.getDefaultMetadata(), undefined],
  ["set_default_metadata", () => api.setDefaultMetadata("C", null), { copyright: "C", artist: null }],
  ["get_library_sort", () => api.getLibrarySort(), undefined],
  ["set_library_sort", () => api.setLibrarySort("iso", "desc"), { key: "iso", direction: "desc" }],
];

describe("command wrappers", () => {
  it("cover every command of the table once", () => {
    expect(COMMAND_NAMES).toHaveLength(47);
    expect(WRAPPERS.map((w) => w[0]).sort()).toEqual([...COMMAND_NAMES].sort());
  });

  it.each(WRAPPERS)("%s sends exactly its argument keys", async (name, run, expected) => {
    bridge.on(name, () => "reply");
    await expect(run()).resolves.toBe("reply");
    expect(bridge.calls).toEqual([{ cmd: name, args: expected }]);
    expect(Object.keys(expected ?? {})).toEqual([...COMMANDS[name]]);
  });

  it("rejects with the backend's error text", async () => {
    bridge.on("get_catalog", () => {
      throw "database is locked";
    });
    await expect(api.getCatalog()).rejects.toBe("database is locked");
  });

  it("rejects without a shell bridge instead of throwing", async () => {
    delete window.__BRACKENFOLD_IPC__;
    await expect(api.getCatalog()).rejects.toMatch(/shell/);
  });

  it.each([
    ["plain text", "Photo not found", "Photo not found"],
    ["an Error", new Error("boom"), "boom"],
    ["an object", { code: 1 }, '{"code":1}'],
  ])("errorText of %s", (_, value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe("shell services", () => {
  const SERVICES: [string, () => Promise<unknown>, string, Record<string, unknown> | undefined][] = [
    ["pickFolder", api.pickFolder, "plugin:dialog|open", { options: { directory: true, multiple: false } }],
    [
      "pickGpxFile",
      api.pickGpxFile,
      "plugin:dialog|open",
      { options: { multiple: false, filters: [{ name: "GPX track", extensions: ["gpx"] }] } },
    ],
    [
      "saveCsvDialog",
      api.saveCsvDialog,
      "plugin:dialog|save",
      { options: { defaultPath: "Brackenfold Export.csv", filters: [{ name: "CSV", extensions: ["csv"] }] } },
    ],
    [
      "savePdfDialog",
      () => api.savePdfDialog("Contact sheet"),
      "plugin:dialog|save",
      { options: { defaultPath: "Contact sheet.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] } },
    ],
    ["openPathWith", () => api.openPathWith("/p.jpg", "/A.app"), "plugin:opener|open_path", { path: "/p.jpg", with: "/A.app" }],
    ["openUrl", () => api.openUrl("https://x"), "plugin:opener|open_url", { url: "https://x" }],
    ["appVersion", api.appVersion, "plugin:app|version", undefined],
  ];

  it.each(SERVICES)("%s", async (_, run, cmd, args) => {
    bridge.on(cmd, () => null);
    await run();
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it("sends dialog options frozen", async () => {
    bridge.on("plugin:dialog|open", () => null);
    await api.pickFolder();
    expect(Object.isFrozen(bridge.calls[0].args!.options)).toBe(true);
  });

  it.each([
    [true, { multiple: false, defaultPath: "/Applications", filters: [{ name: "Application", extensions: ["app"] }] }],
    [
      false,
      { multiple: false, defaultPath: "/usr/share/applications", filters: [{ name: "Application", extensions: ["desktop"] }] },
    ],
  ])("application picker on mac=%s", (mac, options) => {
    expect(api.applicationPickerOptions(mac)).toEqual(options);
  });

  it("converts a thumbnail path into an asset URL", () => {
    expect(api.thumbnailUrl("/home/a b/thumbnails/1.jpg")).toBe(
      "asset://localhost/%2Fhome%2Fa%20b%2Fthumbnails%2F1.jpg",
    );
  });
});

describe("events", () => {
  it("delivers payloads until unsubscribed, then unlistens after dropping the callback", async () => {
    const seen: unknown[] = [];
    const unsubscribe = await onImportProgress((p) => seen.push(p));
    const [listenCall] = bridge.callsOf("plugin:event|listen");
    expect(listenCall.args).toEqual({ event: "import://progress", target: { kind: "Any" }, handler: expect.any(Number) });
    const handler = listenCall.args!.handler as number;

    bridge.emit("import://progress", { scanned: 1, total: 4, currentFile: "a.jpg" });
    bridge.emit("menu://import-folder");
    expect(seen).toEqual([{ scanned: 1, total: 4, currentFile: "a.jpg" }]);

    await unsubscribe();
    expect(bridge.callbacks.has(handler)).toBe(false);
    expect(bridge.callsOf("plugin:event|unlisten")[0].args).toEqual({ event: "import://progress", eventId: 100 });
    bridge.emit("import://progress", { scanned: 2, total: 4 });
    expect(seen).toHaveLength(1);

    await unsubscribe();
    expect(bridge.callsOf("plugin:event|unlisten")).toHaveLength(1);
  });

  it("drops the callback when the listen command fails", async () => {
    bridge.on("plugin:event|listen", () => {
      throw "no such event";
    });
    await expect(listen(EVENTS.openSettings, () => {})).rejects.toBe("no such event");
    expect(bridge.callbacks.size).toBe(0);
  });

  it("names the ten events", () => {
    expect(Object.values(EVENTS)).toEqual([
      "import://progress",
      "batch://progress",
      "menu://import-folder",
      "menu://rescan-library",
      "menu://clear-library",
      "menu://export-csv",
      "menu://contact-sheet-classic",
      "menu://contact-sheet-table",
      "menu://check-updates",
      "menu://open-settings",
    ]);
  });
});
