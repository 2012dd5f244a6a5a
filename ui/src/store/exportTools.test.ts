import { beforeEach, describe, expect, it } from "vitest";
import { getState, resetAppStore, setState } from "./appStore";
import { INITIAL_FILTERS } from "./initialState";
import { deferred, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { photo } from "../test/photoFixture";

const DIALOG_OPEN = "plugin:dialog|open";
const DIALOG_SAVE = "plugin:dialog|save";

let bridge: FakeBridge;
beforeEach(() => {
  resetAppStore();
  bridge = installFakeBridge();
});

// Three photos the library shows in capture-time order 3, 1, 2.
function library(selected: number[] = []) {
  setState({
    photos: [
      photo(1, { dateTaken: "2024:02:01 10:00:00", gpsLat: 59.9, gpsLon: 10.7, place: "Oslo" }),
      photo(2, { dateTaken: "2024:03:01 10:00:00" }),
      photo(3, { dateTaken: "2024:01:01 10:00:00" }),
    ],
    selectedIds: new Set(selected),
  });
}
const hideEverything = () => setState({ filters: { ...INITIAL_FILTERS, search: "no such photo" } });
const toast = () => getState().toast.message;

describe("export dialog", () => {
  it("a failed copy is listed by file name with the first line of its reason, no folders", async () => {
    library([1, 2, 3]);
    bridge.on(DIALOG_OPEN, () => "/out").on("export_photos", () => [
      { photoId: 1, ok: true, exportedFilename: "IMG_1.jpg", error: null },
      {
        photoId: 2,
        ok: false,
        exportedFilename: null,
        error: "couldn't copy file: Permission denied: '/out/IMG_2.jpg'\nsecond line",
      },
      { photoId: 3, ok: false, exportedFilename: null, error: "couldn't strip metadata: exiftool failed: boom" },
    ]);
    getState().openExportModal();
    await getState().applyExport();
    expect(toast()).toBe("Exported 1 photo · 2 failed");
    expect(getState().toast.failures).toEqual({
      title: "2 photos couldn't be exported",
      items: [
        { filename: "IMG_2.jpg", reason: "couldn't copy file: Permission denied: 'IMG_2.jpg'" },
        { filename: "IMG_3.jpg", reason: "couldn't strip metadata: exiftool failed: boom" },
      ],
    });
  });

  it("does not open without a selection", () => {
    library();
    getState().openExportModal();
    expect(getState().exportFlow.open).toBe(false);
    expect(toast()).toBe("Select one or more photos first");
  });

  it("keeps its choices across openings and fixes its targets when it opens", () => {
    library([2, 1]);
    getState().openExportModal();
    getState().toggleExportOption("includeGps");
    getState().closeExportModal();
    setState({ selectedIds: new Set([3]) });
    getState().openExportModal();
    expect(getState().exportFlow).toMatchObject({ open: true, targetIds: [3], includeGps: true });
  });

  it("sends the strip flags, with everything on top of the other four as they were", async () => {
    library([2, 1]);
    bridge.on(DIALOG_OPEN, () => "/out").on("export_photos", () => []);
    getState().openExportModal();
    getState().toggleExportOption("includeMakerNotes");
    getState().toggleExportOption("stripEverything");
    await getState().applyExport();
    expect(bridge.callsOf(DIALOG_OPEN)[0].args).toEqual({ options: { directory: true, multiple: false } });
    expect(bridge.callsOf("export_photos")[0].args).toEqual({
      photoIds: [2, 1],
      destDir: "/out",
      strip: { gps: true, serialNumbers: false, makerNotes: true, keywordsAndCredit: false, everything: true },
    });
  });

  it.each([
    [
      "one of three fails",
      [true, false, true],
      "Exported 2 photos · 1 failed",
    ],
    ["one photo", [true], "Exported 1 photo"],
  ])("%s: closes and counts the results, without reloading", async (_, oks, text) => {
    library([1, 2, 3]);
    const reply = deferred<unknown>();
    bridge.on(DIALOG_OPEN, () => "/out").on("export_photos", () => reply.promise);
    getState().openExportModal();
    const done = getState().applyExport();
    await Promise.resolve();
    await Promise.resolve();
    expect(getState().exporting).toBe(true);
    reply.resolve(oks.map((ok, i) => ({ photoId: i + 1, ok, exportedFilename: null, error: ok ? null : "boom" })));
    await done;
    expect(getState().exporting).toBe(false);
    expect(getState().exportFlow.open).toBe(false);
    expect(toast()).toBe(text);
    expect(bridge.commands()).not.toContain("get_catalog");
  });

  it("a failed export stays open; a cancelled folder chooser sends nothing", async () => {
    library([1]);
    getState().openExportModal();
    bridge.on(DIALOG_OPEN, () => null);
    await getState().applyExport();
    expect(bridge.commands()).toEqual([DIALOG_OPEN]);
    expect(getState().exportFlow.open).toBe(true);

    bridge.on(DIALOG_OPEN, () => "/out").on("export_photos", () => {
      throw "destination is not a folder";
    });
    await getState().applyExport();
    expect(toast()).toBe("Export failed: destination is not a folder");
    expect(getState()).toMatchObject({ exporting: false, exportFlow: { open: true } });
  });
});

describe("exportCsv", () => {
  it("writes the selection in library order to the chosen file", async () => {
    library([2, 1]);
    bridge.on(DIALOG_SAVE, () => "/tmp/out.csv").on("write_text_file", () => null);
    await getState().exportCsv();
    expect(bridge.callsOf(DIALOG_SAVE)[0].args).toEqual({
      options: { defaultPath: "Brackenfold Export.csv", filters: [{ name: "CSV", extensions: ["csv"] }] },
    });
    const { path, content } = bridge.callsOf("write_text_file")[0].args as { path: string; content: string };
    expect(path).toBe("/tmp/out.csv");
    expect(content.split("\r\n").map((l) => l.split(",")[0])).toEqual(["Filename", "IMG_1.jpg", "IMG_2.jpg", ""]);
    expect(toast()).toBe("Exported 2 photos to CSV");
  });

  it("without a selection takes the photos the library shows", async () => {
    library();
    setState({ filters: { ...INITIAL_FILTERS, loc: "no-gps" } });
    bridge.on(DIALOG_SAVE, () => "/tmp/out.csv").on("write_text_file", () => null);
    await getState().exportCsv();
    const { content } = bridge.callsOf("write_text_file")[0].args as { content: string };
    expect(content.split("\r\n").map((l) => l.split(",")[0])).toEqual(["Filename", "IMG_3.jpg", "IMG_2.jpg", ""]);
  });

  it.each([
    ["nothing to export", () => hideEverything(), null, [], "No photos to export"],
    ["the save dialog is cancelled", () => {}, null, [DIALOG_SAVE], ""],
    [
      "the file cannot be written",
      () => {},
      "/ro/x.csv",
      [DIALOG_SAVE, "write_text_file"],
      "CSV export failed: couldn't write file: Permission denied",
    ],
  ])("%s", async (_, arrange, chosen, commands, text) => {
    library();
    arrange();
    bridge.on(DIALOG_SAVE, () => chosen).on("write_text_file", () => {
      throw "couldn't write file: Permission denied";
    });
    await getState().exportCsv();
    expect(bridge.commands()).toEqual(commands);
    expect(toast()).toBe(text);
  });
});

describe("contact sheets", () => {
  it("do not open when nothing is shown", () => {
    library();
    hideEverything();
    getState().openContactSheetOptions("table");
    expect(getState().contactSheetFlow.open).toBe(false);
    expect(toast()).toBe("No photos to include in the contact sheet");
  });

  it("grid: captions only, for the photos targeted when confirming", async () => {
    library([1]);
    bridge.on(DIALOG_SAVE, () => "/tmp/s.pdf").on("generate_contact_sheet", () => 1);
    getState().openContactSheetOptions("classic");
    expect(getState().contactSheetFlow).toMatchObject({ open: true, format: "classic", targetCount: 1 });
    getState().setContactSheetOrientation("landscape");
    getState().setContactSheetTheme("dark");
    setState({ selectedIds: new Set([3, 2]) });
    await getState().confirmContactSheetOptions();
    expect(bridge.callsOf(DIALOG_SAVE)[0].args).toEqual({
      options: { defaultPath: "Brackenfold Contact Sheet.pdf", filters: [{ name: "PDF", extensions: ["pdf"] }] },
    });
    expect(bridge.callsOf("generate_contact_sheet")[0].args).toEqual({
      photos: [
        { id: 3, captionLines: ["IMG_3.jpg", "2024-01-01 10:00:00"], columns: [] },
        { id: 2, captionLines: ["IMG_2.jpg", "2024-03-01 10:00:00"], columns: [] },
      ],
      columnHeaders: [],
      format: "classic",
      pageOrientation: "landscape",
      theme: "dark",
      destPath: "/tmp/s.pdf",
    });
    expect(getState().contactSheetFlow.open).toBe(false);
    expect(toast()).toBe("Generated a 1 page contact sheet for 2 photos");
  });

  it("table: ten headers and ten values per photo, no captions", async () => {
    library([1]);
    bridge.on(DIALOG_SAVE, () => "/tmp/t.pdf").on("generate_contact_sheet", () => 3);
    getState().openContactSheetOptions("table");
    await getState().confirmContactSheetOptions();
    expect(bridge.callsOf(DIALOG_SAVE)[0].args).toMatchObject({ options: { defaultPath: "Brackenfold Contact Table.pdf" } });
    const args = bridge.callsOf("generate_contact_sheet")[0].args!;
    expect(args).toMatchObject({ format: "table", pageOrientation: "portrait", theme: "light", destPath: "/tmp/t.pdf" });
    expect(args.columnHeaders).toEqual([
      "Filename",
      "Date",
      "Camera",
      "Lens",
      "Focal Length",
      "Exposure",
      "Place",
      "Keywords",
      "Credit",
      "Dimensions",
    ]);
    expect(args.photos).toEqual([
      {
        id: 1,
        captionLines: [],
        columns: ["IMG_1.jpg", "2024-02-01 10:00:00", "—", "—", "—", "—", "Oslo", "—", "—", "—"],
      },
    ]);
    expect(toast()).toBe("Generated a 3 pages contact sheet for 1 photo");
  });

  it("a cancelled save dialog or a failure keeps the dialog open", async () => {
    library([1]);
    getState().openContactSheetOptions("classic");
    bridge.on(DIALOG_SAVE, () => null);
    await getState().confirmContactSheetOptions();
    expect(bridge.commands()).toEqual([DIALOG_SAVE]);
    expect(getState().contactSheetFlow.open).toBe(true);

    const reply = deferred<number>();
    bridge.on(DIALOG_SAVE, () => "/tmp/s.pdf").on("generate_contact_sheet", () => reply.promise);
    const done = getState().confirmContactSheetOptions();
    await Promise.resolve();
    await Promise.resolve();
    expect(getState().generatingContactSheet).toBe(true);
    reply.reject("no thumbnail for photo 1");
    await done;
    expect(toast()).toBe("Contact sheet failed: no thumbnail for photo 1");
    expect(getState()).toMatchObject({ generatingContactSheet: false, contactSheetFlow: { open: true } });
  });

  it("refuse on confirming when the targets have gone", async () => {
    library([1]);
    getState().openContactSheetOptions("classic");
    setState({ selectedIds: new Set() });
    hideEverything();
    await getState().confirmContactSheetOptions();
    expect(bridge.calls).toEqual([]);
    expect(toast()).toBe("No photos to include in the contact sheet");
  });
});
