// The selection tools' actions against the recorded fake of the shell: what each sends, the
// reload, the toast with its Undo, and the reverse commands that Undo sends.
import { beforeEach, describe, expect, it } from "vitest";
import { getState, resetAppStore, setState } from "./appStore";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { photo } from "../test/photoFixture";
import type { AppStore } from "./types";
import type { KeywordSet } from "../api/types";

let bridge: FakeBridge;
const photos = [
  photo(1, { filename: "b.jpg", dateTaken: "2024:05:02 10:00:00", iso: 200, lens: "XF 23mm", keywords: ["Beach"], gpsLat: 1.5, gpsLon: 2.5 }),
  photo(2, { filename: "a.jpg", dateTaken: "2024:05:01 10:00:00", copyright: "© Old", keywords: [] }),
  photo(3, { filename: "c.jpg" }),
];
const travel: KeywordSet = {
  id: 10,
  name: "Travel",
  position: 0,
  items: [
    { id: 1, keyword: "sea", position: 0 },
    { id: 2, keyword: "Alps", position: 1 },
  ],
};
const fail = (message: string) => () => {
  throw message;
};
const select = (...ids: number[]) => setState({ selectedIds: new Set(ids) });
const argsOf = (cmd: string) => bridge.callsOf(cmd).map((c) => c.args);
const undo = async () => {
  const u = getState().toast.undo;
  expect(u).toBeTypeOf("function");
  bridge.calls.length = 0;
  await u!();
};

beforeEach(() => {
  resetAppStore();
  setState({ photos, keywordSets: [travel] });
  bridge = installFakeBridge()
    .on("get_catalog", () => ({ folders: [], photos }))
    .on("edit_photo_field", (a) => photo(a!.photoId as number))
    .on("set_photo_keywords", (a) => photo(a!.photoId as number))
    .on("get_keyword_vocabulary", () => []);
});

describe("opening a tool with nothing selected", () => {
  const opens: [string, (s: AppStore) => unknown, (s: AppStore) => boolean][] = [
    ["keyword-set picker", (s) => s.openKeywordSetPicker(), (s) => s.keywordSetPickerFlow.open],
    ["keyword set from the palette", (s) => s.applyKeywordSetDirect(10), () => false],
    ["batch edit", (s) => s.openBatchEditModal(), (s) => s.batchEditFlow.open],
    ["reference apply", (s) => s.startPickReference(), (s) => s.refFlow.picking],
    ["rename", (s) => s.openRenameModal(), (s) => s.renameFlow.open],
    ["timestamp shift", (s) => s.openTimestampShiftModal(), (s) => s.timestampShiftFlow.open],
    ["geotag", (s) => s.openGeotagModal(), (s) => s.geotagFlow.open],
  ];
  it.each(opens)("%s: toast, nothing opens, nothing sent", async (_name, open, isOpen) => {
    await open(getState());
    expect(getState().toast.message).toBe("Select one or more photos first");
    expect(isOpen(getState())).toBe(false);
    expect(bridge.calls).toEqual([]);
  });
});

describe("keyword-set picker", () => {
  it("asks for a keyword set first when there is none", () => {
    setState({ keywordSets: [] });
    select(1);
    getState().openKeywordSetPicker();
    expect(getState().keywordSetPickerFlow.open).toBe(false);
    expect(getState().toast.message).toBe("You don't have any keyword sets yet — open a photo and create one first");
  });

  it("closes first, adds the set's keywords, reloads and offers the old lists back", async () => {
    select(1, 2, 99);
    getState().openKeywordSetPicker();
    select(3); // the targets are fixed on opening
    const reply = deferred<unknown>();
    bridge.on("add_keywords_to_photos", () => reply.promise);
    const done = getState().applyKeywordSetToSelection(10);
    expect(getState().keywordSetPickerFlow.open).toBe(false);
    reply.resolve({ updated: 2, failed: 1 });
    await done;
    expect(bridge.commands()).toEqual(["add_keywords_to_photos", "get_catalog"]);
    expect(argsOf("add_keywords_to_photos")).toEqual([{ photoIds: [1, 2, 99], keywords: ["sea", "Alps"] }]);
    expect(getState().toast.message).toBe('"Travel" applied to 2 photos · 1 failed');

    await undo();
    // photo 99 is not in the store: its old list is unknown and is not overwritten
    expect(argsOf("set_photo_keywords")).toEqual([
      { photoId: 1, keywords: ["Beach"] },
      { photoId: 2, keywords: [] },
    ]);
  });

  it("a failure toasts; an unknown set sends nothing", async () => {
    select(1);
    getState().openKeywordSetPicker();
    await getState().applyKeywordSetToSelection(77);
    expect(bridge.calls).toEqual([]);
    bridge.on("add_keywords_to_photos", fail("database is locked"));
    await getState().applyKeywordSetToSelection(10);
    expect(getState().toast.message).toBe("Couldn't apply keyword set: database is locked");
    expect(bridge.commands()).toEqual(["add_keywords_to_photos"]);
  });

  it("from the palette: takes the selection without opening the dialog", async () => {
    select(3);
    bridge.on("add_keywords_to_photos", () => ({ updated: 1, failed: 0 }));
    await getState().applyKeywordSetDirect(10);
    expect(getState().keywordSetPickerFlow).toEqual({ open: false, targetIds: [3] });
    expect(argsOf("add_keywords_to_photos")).toEqual([{ photoIds: [3], keywords: ["sea", "Alps"] }]);
    expect(getState().toast.message).toBe('"Travel" applied to 1 photo');
  });
});

describe("batch edit", () => {
  beforeEach(() => {
    select(1, 2, 3);
    getState().setBatchEditField("iso");
    getState().openBatchEditModal();
  });

  it("opens with an empty value and keeps the last field", () => {
    getState().setBatchEditValue("x");
    getState().closeBatchEditModal();
    getState().openBatchEditModal();
    expect(getState().batchEditFlow).toMatchObject({ open: true, field: "iso", value: "", error: null, targetIds: [1, 2, 3] });
  });

  it("sends the value as typed, reloads, closes and offers the old values back", async () => {
    getState().setBatchEditValue(" 400 ");
    bridge.on("batch_edit_field", () => ({ updated: 1, failed: 2 }));
    await getState().applyBatchEdit();
    expect(bridge.commands()).toEqual(["batch_edit_field", "get_catalog"]);
    expect(argsOf("batch_edit_field")).toEqual([{ photoIds: [1, 2, 3], field: "iso", value: " 400 " }]);
    expect(getState().batchEditFlow).toMatchObject({ open: false, applying: false });
    expect(getState().toast.message).toBe("Updated 1 photo · 2 failed");

    await undo();
    expect(argsOf("edit_photo_field")).toEqual([
      { photoId: 1, field: "iso", value: "200" },
      { photoId: 2, field: "iso", value: "" },
      { photoId: 3, field: "iso", value: "" },
    ]);
  });

  it("a rejected value shows in the dialog, which stays open, with no toast and no reload", async () => {
    getState().setBatchEditValue("abc");
    const reply = deferred<unknown>();
    bridge.on("batch_edit_field", () => reply.promise);
    const done = getState().applyBatchEdit();
    expect(getState().batchEditFlow.applying).toBe(true);
    reply.reject("invalid ISO: abc");
    await done;
    expect(getState().batchEditFlow).toMatchObject({ open: true, applying: false, error: "invalid ISO: abc" });
    expect(getState().toast.visible).toBe(false);
    expect(bridge.commands()).toEqual(["batch_edit_field"]);
    getState().setBatchEditValue("100");
    expect(getState().batchEditFlow.error).toBeNull();
  });
});

describe("reference apply", () => {
  const ref = photo(5, {
    lens: "XF 56mm",
    focalLength: 56,
    aperture: 1.2,
    iso: 800,
    copyright: "© Ref",
    dateTaken: "2024:06:01 12:00:00",
    keywords: ["Portrait", "Studio"],
  });
  beforeEach(() => {
    setState({ photos: [...photos, ref] });
    select(1, 2);
    getState().startPickReference();
  });

  it("picking preselects three groups; a group toggled later is copied after them", async () => {
    expect(getState().refFlow).toMatchObject({ picking: true, targetIds: [1, 2], refPhotoId: null });
    getState().pickReferencePhoto(5);
    expect(getState().refFlow).toMatchObject({
      picking: false,
      refPhotoId: 5,
      checkedGroups: { "Camera & Lens": true, Exposure: true, "GPS & Location": true },
    });
    getState().toggleRefGroup("Copyright");
    getState().toggleRefGroup("Date & Time");
    getState().toggleRefGroup("GPS & Location");
    getState().toggleRefGroup("Keywords");
    bridge
      .on("apply_fields", () => ({ updated: 2, failed: 1 }))
      .on("set_keywords_for_photos", () => ({ updated: 0, failed: 2 }));
    const done = getState().applyRefModal();
    expect(getState().refFlow.refPhotoId).toBeNull();
    await done;

    expect(bridge.commands()).toEqual(["apply_fields", "set_keywords_for_photos", "get_catalog"]);
    // only fields with a value; the unchecked GPS group and the empty shutter speed are left out
    expect(argsOf("apply_fields")).toEqual([
      {
        photoIds: [1, 2],
        fields: [
          { field: "lens", value: "XF 56mm" },
          { field: "focalLength", value: "56" },
          { field: "aperture", value: "1.2" },
          { field: "iso", value: "800" },
          { field: "copyright", value: "© Ref" },
          { field: "dateTaken", value: "2024:06:01 12:00:00" },
        ],
      },
    ]);
    expect(argsOf("set_keywords_for_photos")).toEqual([{ photoIds: [1, 2], keywords: ["Portrait", "Studio"] }]);
    expect(getState().toast.message).toBe("5 field groups applied to 2 photos · 2 failed");

    await undo();
    const edits = argsOf("edit_photo_field");
    expect(edits).toHaveLength(12);
    expect(edits).toContainEqual({ photoId: 1, field: "iso", value: "200" });
    expect(edits).toContainEqual({ photoId: 1, field: "lens", value: "XF 23mm" });
    expect(edits).toContainEqual({ photoId: 2, field: "copyright", value: "© Old" });
    expect(edits).toContainEqual({ photoId: 2, field: "dateTaken", value: "2024:05:01 10:00:00" });
    expect(edits).toContainEqual({ photoId: 2, field: "lens", value: "" });
    expect(argsOf("set_photo_keywords")).toEqual([
      { photoId: 1, keywords: ["Beach"] },
      { photoId: 2, keywords: [] },
    ]);
  });

  it("only Keywords checked: no apply_fields", async () => {
    getState().pickReferencePhoto(5);
    for (const g of ["Camera & Lens", "Exposure", "GPS & Location", "Keywords"]) getState().toggleRefGroup(g);
    bridge.on("set_keywords_for_photos", () => ({ updated: 2, failed: 0 }));
    await getState().applyRefModal();
    expect(bridge.commands()).toEqual(["set_keywords_for_photos", "get_catalog"]);
    expect(getState().toast.message).toBe("1 field group applied to 2 photos");
  });

  it("nothing checked sends nothing; a failure toasts", async () => {
    getState().pickReferencePhoto(5);
    for (const g of ["Camera & Lens", "Exposure", "GPS & Location"]) getState().toggleRefGroup(g);
    await getState().applyRefModal();
    expect(bridge.calls).toEqual([]);

    getState().pickReferencePhoto(5);
    bridge.on("apply_fields", fail("database is locked"));
    await getState().applyRefModal();
    expect(getState().toast.message).toBe("Couldn't apply: database is locked");
    expect(bridge.commands()).toEqual(["apply_fields"]);
  });

  it("fields applied before the keywords fail are shown: the catalog is reloaded after the failure", async () => {
    getState().pickReferencePhoto(5);
    getState().toggleRefGroup("Keywords");
    bridge.on("apply_fields", () => ({ updated: 2, failed: 0 })).on("set_keywords_for_photos", fail("database is locked"));
    await getState().applyRefModal();
    expect(getState().toast.message).toBe("Couldn't apply: database is locked");
    expect(bridge.commands()).toEqual(["apply_fields", "set_keywords_for_photos", "get_catalog"]);
  });

  it("cancelling the pick leaves the dialog closed", () => {
    getState().cancelPickReference();
    expect(getState().refFlow).toMatchObject({ picking: false, refPhotoId: null });
  });
});

describe("rename", () => {
  it("targets follow the library sort", () => {
    select(3, 1, 2);
    getState().openRenameModal();
    expect(getState().renameFlow.targetIds).toEqual([2, 1, 3]); // capture time, undated last
    setState({ sort: { key: "filename", direction: "desc" } });
    getState().openRenameModal();
    expect(getState().renameFlow.targetIds).toEqual([3, 1, 2]);
  });

  it("renames, reloads, closes and puts back only the names that changed", async () => {
    select(1, 2, 3);
    getState().openRenameModal();
    const reply = deferred<unknown>();
    bridge.on("rename_photos", () => reply.promise);
    const done = getState().applyRename([
      { photoId: 1, newFilename: "x_001.jpg" },
      { photoId: 2, newFilename: "x_002.jpg" },
      { photoId: 3, newFilename: "x_003.jpg" },
    ]);
    expect(getState().renaming).toBe(true);
    reply.resolve([
      { photoId: 1, ok: true, error: null },
      { photoId: 2, ok: false, error: 'a file named "x_002.jpg" already exists' },
      { photoId: 3, ok: true, error: null },
    ]);
    await done;
    expect(argsOf("rename_photos")).toEqual([
      {
        renames: [
          { photoId: 1, newFilename: "x_001.jpg" },
          { photoId: 2, newFilename: "x_002.jpg" },
          { photoId: 3, newFilename: "x_003.jpg" },
        ],
      },
    ]);
    expect(bridge.commands()).toEqual(["rename_photos", "get_catalog"]);
    expect(getState()).toMatchObject({ renaming: false, renameFlow: { open: false } });
    expect(getState().toast.message).toBe("2 photos renamed · original names preserved · 1 failed");
    expect(getState().toast.failures).toEqual({
      title: "1 photo couldn't be renamed",
      items: [{ filename: "a.jpg", reason: 'a file named "x_002.jpg" already exists' }],
    });

    bridge.on("rename_photos", () => []);
    await undo();
    expect(bridge.calls).toEqual([
      {
        cmd: "rename_photos",
        args: {
          renames: [
            { photoId: 1, newFilename: "b.jpg" },
            { photoId: 3, newFilename: "c.jpg" },
          ],
        },
      },
      { cmd: "get_catalog", args: undefined },
    ]);
  });

  it("nothing renamed: no Undo; a failure keeps the dialog open", async () => {
    select(1);
    getState().openRenameModal();
    bridge.on("rename_photos", () => [{ photoId: 1, ok: false, error: "x" }]);
    await getState().applyRename([{ photoId: 1, newFilename: "n.jpg" }]);
    expect(getState().toast).toMatchObject({ message: "0 photos renamed · original names preserved · 1 failed", undo: null });

    getState().openRenameModal();
    bridge.calls.length = 0;
    bridge.on("rename_photos", fail("Query returned no rows"));
    await getState().applyRename([{ photoId: 1, newFilename: "n.jpg" }]);
    expect(getState().toast.message).toBe("Couldn't rename: Query returned no rows");
    expect(getState()).toMatchObject({ renaming: false, renameFlow: { open: true } });
    expect(bridge.commands()).toEqual(["rename_photos"]);

    bridge.calls.length = 0;
    await getState().applyRename([]);
    expect(bridge.calls).toEqual([]);
  });
});

describe("timestamp shift", () => {
  beforeEach(() => {
    select(1, 2, 3);
    getState().setTimestampShiftDirection("back");
    getState().openTimestampShiftModal();
  });

  it("amounts are whole and non-negative; opening clears them but keeps the direction", () => {
    getState().setTimestampShiftAmount("hours", 2.5);
    getState().setTimestampShiftAmount("days", -4);
    getState().setTimestampShiftAmount("minutes", Number.NaN);
    expect(getState().timestampShiftFlow).toMatchObject({ hours: 2, days: 0, minutes: 0 });
    getState().setTimestampShiftDirection("forward");
    getState().openTimestampShiftModal();
    expect(getState().timestampShiftFlow).toMatchObject({ direction: "forward", days: 0, hours: 0, minutes: 0 });
  });

  it("sends the signed shift, reloads, closes; Undo shifts back by the negated amount", async () => {
    getState().setTimestampShiftAmount("days", 1);
    getState().setTimestampShiftAmount("hours", 2);
    getState().setTimestampShiftAmount("minutes", 3);
    bridge.on("shift_timestamps", () => ({ updated: 2, failed: 1 }));
    await getState().applyTimestampShift();
    expect(bridge.commands()).toEqual(["shift_timestamps", "get_catalog"]);
    expect(argsOf("shift_timestamps")).toEqual([{ photoIds: [1, 2, 3], deltaSeconds: -93780 }]);
    expect(getState()).toMatchObject({ shiftingTimestamps: false, timestampShiftFlow: { open: false } });
    expect(getState().toast.message).toBe("Shifted 2 photos · 1 had no date to shift");
    expect(getState().toast.failures).toEqual({
      title: "1 photo couldn't be shifted",
      items: [{ filename: "c.jpg", reason: "it has no capture date to shift" }],
    });

    await undo();
    expect(bridge.calls).toEqual([
      { cmd: "shift_timestamps", args: { photoIds: [1, 2, 3], deltaSeconds: 93780 } },
      { cmd: "get_catalog", args: undefined },
    ]);
  });

  it("a zero shift sends nothing; nothing shifted has no Undo; a failure keeps it open", async () => {
    await getState().applyTimestampShift();
    expect(bridge.calls).toEqual([]);

    getState().setTimestampShiftAmount("minutes", 1);
    bridge.on("shift_timestamps", () => ({ updated: 0, failed: 3 }));
    await getState().applyTimestampShift();
    expect(getState().toast).toMatchObject({ message: "Shifted 0 photos · 3 had no date to shift", undo: null });

    getState().openTimestampShiftModal();
    getState().setTimestampShiftAmount("minutes", 1);
    bridge.on("shift_timestamps", fail("database is locked"));
    await getState().applyTimestampShift();
    expect(getState().toast.message).toBe("Couldn't shift timestamps: database is locked");
    expect(getState()).toMatchObject({ shiftingTimestamps: false, timestampShiftFlow: { open: true } });
  });
});

describe("geotag from a GPX track", () => {
  const matches = [
    { photoId: 1, filename: "b.jpg", lat: 45.1, lon: 6.2 },
    { photoId: 2, filename: "a.jpg", lat: 45.2, lon: 6.3 },
    { photoId: 3, filename: "c.jpg", lat: null, lon: null },
  ];
  const previews = () => argsOf("preview_geotag_from_gpx");

  beforeEach(() => {
    select(1, 2, 3);
    getState().openGeotagModal();
    bridge
      .on("plugin:dialog|open", () => "C:\\tracks\\ride.gpx")
      .on("preview_geotag_from_gpx", () => matches)
      .on("suggest_gpx_offset", () => ({ offsetSeconds: -5430, sampleSize: 2 }));
  });

  it("a cancelled picker changes nothing", async () => {
    bridge.on("plugin:dialog|open", () => null);
    await getState().pickGeotagGpxFile();
    expect(getState().geotagFlow.gpxPath).toBeNull();
    expect(bridge.commands()).toEqual(["plugin:dialog|open"]);
  });

  it("choosing a file previews and asks for the offset; each input change previews again", async () => {
    await getState().pickGeotagGpxFile();
    expect(getState().geotagFlow).toMatchObject({
      gpxPath: "C:\\tracks\\ride.gpx",
      gpxFileName: "ride.gpx",
      matches,
      previewing: false,
      offsetSuggestion: { offsetSeconds: -5430, sampleSize: 2 },
    });
    expect(argsOf("suggest_gpx_offset")).toEqual([{ photoIds: [1, 2, 3], gpxPath: "C:\\tracks\\ride.gpx" }]);

    await getState().setGeotagOffsetAmount("hours", 2.5);
    await getState().setGeotagOffsetAmount("minutes", -1);
    await getState().setGeotagOffsetDirection("behind");
    await getState().setGeotagMaxGapMinutes(2.5);
    expect(previews().map((a) => [a!.timeOffsetSeconds, a!.maxGapSeconds])).toEqual([
      [0, 300],
      [7200, 300],
      [7200, 300],
      [-7200, 300],
      [-7200, 150],
    ]);
    expect(previews()[0]).toEqual({ photoIds: [1, 2, 3], gpxPath: "C:\\tracks\\ride.gpx", timeOffsetSeconds: 0, maxGapSeconds: 300 });

    await getState().useSuggestedGeotagOffset();
    expect(getState().geotagFlow).toMatchObject({ offsetDirection: "behind", offsetHours: 1, offsetMinutes: 31 });
    expect(previews().at(-1)!.timeOffsetSeconds).toBe(-5460);
  });

  it("a track that can't be read shows its error; a failed suggestion is ignored", async () => {
    bridge.on("preview_geotag_from_gpx", fail("no track points")).on("suggest_gpx_offset", fail("no track points"));
    await getState().pickGeotagGpxFile();
    expect(getState().geotagFlow).toMatchObject({ matches: null, previewError: "no track points", offsetSuggestion: null });
    expect(getState().toast.visible).toBe(false);
    bridge.on("preview_geotag_from_gpx", () => matches);
    await getState().refreshGeotagPreview();
    expect(getState().geotagFlow).toMatchObject({ matches, previewError: null });
  });

  it("the last preview reply to arrive wins", async () => {
    await getState().pickGeotagGpxFile();
    const slow = deferred<unknown>();
    const fast = deferred<unknown>();
    const replies = [slow, fast];
    bridge.on("preview_geotag_from_gpx", () => replies.shift()!.promise);
    const first = getState().setGeotagOffsetAmount("hours", 1);
    const second = getState().setGeotagOffsetAmount("hours", 2);
    fast.resolve([matches[2]]);
    await flush();
    slow.resolve(matches);
    await Promise.all([first, second]);
    expect(getState().geotagFlow.matches).toEqual(matches);
  });

  it("does not apply while a preview runs, until the last overlapping preview has answered", async () => {
    // photo 3 matches only with the new offset: an apply now would change it while the Undo,
    // built from the old preview, would leave it out
    await getState().pickGeotagGpxFile();
    const [older, newer] = [deferred<unknown>(), deferred<unknown>()];
    const replies = [older, newer];
    bridge
      .on("preview_geotag_from_gpx", () => replies.shift()!.promise)
      .on("apply_geotag_from_gpx", () => ({ updated: 3, failed: 0 }));
    const first = getState().setGeotagOffsetAmount("hours", 1);
    const second = getState().setGeotagOffsetAmount("hours", 2);
    await getState().applyGeotagFromGpx();
    older.resolve(matches);
    await first;
    expect(getState().geotagFlow.previewing).toBe(true);
    await getState().applyGeotagFromGpx();
    expect(argsOf("apply_geotag_from_gpx")).toEqual([]);

    const all = matches.map((m) => ({ ...m, lat: 45, lon: 6 }));
    newer.resolve(all);
    await second;
    expect(getState().geotagFlow).toMatchObject({ previewing: false, matches: all });
    await getState().applyGeotagFromGpx();
    expect(argsOf("apply_geotag_from_gpx")).toHaveLength(1);
    await undo();
    expect(argsOf("edit_photo_field").map((a) => a!.photoId)).toEqual([1, 1, 2, 2, 3, 3]);
  });

  it("applies, reloads, closes; Undo puts the old coordinates back one edit at a time", async () => {
    await getState().pickGeotagGpxFile();
    await getState().setGeotagOffsetAmount("minutes", 10);
    bridge.calls.length = 0;
    bridge.on("apply_geotag_from_gpx", () => ({ updated: 2, failed: 1 }));
    await getState().applyGeotagFromGpx();
    expect(bridge.calls).toEqual([
      {
        cmd: "apply_geotag_from_gpx",
        args: { photoIds: [1, 2, 3], gpxPath: "C:\\tracks\\ride.gpx", timeOffsetSeconds: 600, maxGapSeconds: 300 },
      },
      { cmd: "get_catalog", args: undefined },
    ]);
    expect(getState()).toMatchObject({ applyingGeotag: false, geotagFlow: { open: false } });
    expect(getState().toast.message).toBe("Geotagged 2 photos from the GPX track · 1 didn't match");
    expect(getState().toast.failures).toEqual({
      title: "1 photo couldn't be geotagged",
      items: [{ filename: "c.jpg", reason: "it has no capture date to match" }],
    });

    const inFlight: string[] = [];
    let running = 0;
    bridge.on("edit_photo_field", async (a) => {
      running++;
      inFlight.push(`${running}`);
      await flush(2);
      running--;
      return photo(a!.photoId as number);
    });
    await undo();
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["edit_photo_field", { photoId: 1, field: "gpsLat", value: "1.5" }],
      ["edit_photo_field", { photoId: 1, field: "gpsLon", value: "2.5" }],
      ["edit_photo_field", { photoId: 2, field: "gpsLat", value: "" }],
      ["edit_photo_field", { photoId: 2, field: "gpsLon", value: "" }],
      ["get_catalog", undefined],
    ]);
    expect(inFlight.every((n) => n === "1")).toBe(true);
  });

  it("the Undo stops at its first failure", async () => {
    await getState().pickGeotagGpxFile();
    bridge.on("apply_geotag_from_gpx", () => ({ updated: 2, failed: 0 }));
    await getState().applyGeotagFromGpx();
    expect(getState().toast.failures).toBeNull();
    bridge.on("edit_photo_field", fail("locked"));
    await undo().catch(() => {});
    expect(bridge.commands()).toEqual(["edit_photo_field", "get_catalog"]);
  });

  it("needs a matched row; a failure keeps the dialog open", async () => {
    bridge.on("preview_geotag_from_gpx", () => [matches[2]]);
    await getState().pickGeotagGpxFile();
    bridge.calls.length = 0;
    await getState().applyGeotagFromGpx();
    expect(bridge.calls).toEqual([]);

    bridge.on("preview_geotag_from_gpx", () => matches).on("apply_geotag_from_gpx", fail("no track points"));
    await getState().refreshGeotagPreview();
    await getState().applyGeotagFromGpx();
    expect(getState().toast.message).toBe("Couldn't geotag from GPX: no track points");
    expect(getState()).toMatchObject({ applyingGeotag: false, geotagFlow: { open: true } });
  });

  it("opening again forgets the file, matches and suggestion but keeps offset and window", async () => {
    await getState().pickGeotagGpxFile();
    await getState().setGeotagOffsetAmount("hours", 3);
    getState().closeGeotagModal();
    getState().openGeotagModal();
    expect(getState().geotagFlow).toMatchObject({
      open: true,
      gpxPath: null,
      gpxFileName: null,
      matches: null,
      previewError: null,
      offsetSuggestion: null,
      offsetHours: 3,
      maxGapMinutes: 5,
    });
  });
});
