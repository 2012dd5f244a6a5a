import { beforeEach, describe, expect, it } from "vitest";
import { appStore, getState, resetAppStore, setState } from "./appStore";
import { flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { replacePhoto } from "./actions/shared";
import { photo } from "../test/photoFixture";

let bridge: FakeBridge;
const photos = [
  photo(1, { lens: "XF 23mm", aperture: 2.8, keywords: ["Beach"] }),
  photo(2, { aperture: null, keywords: [] }),
  photo(3),
  photo(4),
  photo(5),
  photo(6),
];

beforeEach(() => {
  resetAppStore();
  setState({ photos });
  bridge = installFakeBridge().on("get_catalog", () => ({ folders: [], photos }));
});

describe("single-photo edits", () => {
  it("editField replaces the photo in place without a reload", async () => {
    const edited = photo(2, { iso: 200, dirty: true });
    bridge.on("edit_photo_field", () => edited);
    await getState().editField(2, "iso", "200");
    expect(bridge.calls).toEqual([{ cmd: "edit_photo_field", args: { photoId: 2, field: "iso", value: "200" } }]);
    expect(getState().photos[1]).toBe(edited);
    expect(getState().photos.map((p) => p.id)).toEqual([1, 2, 3, 4, 5, 6]);
  });

  it("editField reports a failure", async () => {
    bridge.on("edit_photo_field", () => {
      throw "invalid ISO: abc";
    });
    await getState().editField(2, "iso", "abc");
    expect(getState().toast.message).toBe("Couldn't save: invalid ISO: abc");
  });

  it("reverseGeocodePhoto ignores failures", async () => {
    bridge.on("reverse_geocode_photo", () => {
      throw "offline";
    });
    await getState().reverseGeocodePhoto(1);
    expect(getState().toast.visible).toBe(false);
  });

  it("applyDefaultMetadataToPhoto writes copyright then artist, skipping empty ones", async () => {
    bridge.on("edit_photo_field", (a) => photo(a!.photoId as number));
    setState({ defaultMetadata: { copyright: "© Ann", artist: "Ann" } });
    await getState().applyDefaultMetadataToPhoto(3);
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { photoId: 3, field: "copyright", value: "© Ann" },
      { photoId: 3, field: "artist", value: "Ann" },
    ]);
    setState({ defaultMetadata: { copyright: "", artist: null } });
    await getState().applyDefaultMetadataToPhoto(3);
    expect(bridge.calls).toHaveLength(2);
  });
});

describe("multi-photo edits", () => {
  it("applyDefaultFieldToPhotos asks for a default first", async () => {
    await getState().applyDefaultFieldToPhotos([1, 2], "artist");
    expect(bridge.calls).toEqual([]);
    expect(getState().toast.message).toBe("Set a default artist in Settings first.");
  });

  it("applyDefaultFieldToPhotos sends, reloads after a failure and offers the old values back", async () => {
    setState({ defaultMetadata: { copyright: "© Ann", artist: null }, photos: [photo(1, { copyright: "old" }), photo(2)] });
    bridge.on("batch_edit_field", () => ({ updated: 1, failed: 1, value: "© Ann" }));
    await getState().applyDefaultFieldToPhotos([1, 2], "copyright");
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["batch_edit_field", "get_catalog"]);
    expect(bridge.calls[0].args).toEqual({ photoIds: [1, 2], field: "copyright", value: "© Ann" });
    expect(getState().toast.message).toBe("Applied default copyright to 1 photo · 1 failed");
  });

  // A checkup fix over the whole library: the store takes the stored value from the reply, and
  // the Undo is one batch per old value that makes the photos it found clean clean again.
  it("a default applied to many photos updates the store from the reply, and its Undo is one batch that restores each unsaved mark", async () => {
    const photos = [
      photo(1),
      photo(2, { dirty: true, title: "edited" }),
      photo(3, { copyright: "old" }),
      photo(4),
      photo(5),
      photo(6),
    ];
    setState({ defaultMetadata: { copyright: " © Ann ", artist: null }, photos });
    bridge.on("batch_edit_field", (a) => ({ updated: (a!.photoIds as number[]).length, failed: 0, value: (a!.value as string).trim() || null }));
    await getState().applyDefaultFieldToPhotos([1, 2, 4, 5, 6], "copyright");
    expect(bridge.commands()).toEqual(["batch_edit_field"]);
    expect(getState().photos.map((p) => [p.copyright, p.dirty])).toEqual([
      ["© Ann", true],
      ["© Ann", true],
      ["old", false],
      ["© Ann", true],
      ["© Ann", true],
      ["© Ann", true],
    ]);
    // edited after the fix: it keeps its unsaved mark through the Undo
    replacePhoto(appStore.setState, { ...getState().photos[4], title: "later" });

    const pill: (string | null)[] = [];
    const stop = appStore.subscribe(() => {
      const b = getState().batchStatus;
      const text = b ? `${b.task} ${b.done}/${b.total}` : null;
      if (pill.at(-1) !== text) pill.push(text);
    });
    getState().runToastUndo();
    expect(getState().toast.visible).toBe(false);
    await flush(20);
    stop();
    expect(bridge.callsOf("batch_edit_field").slice(1).map((c) => c.args)).toEqual([
      { photoIds: [1, 2, 4, 5, 6], field: "copyright", value: "", cleanIds: [1, 4, 6] },
    ]);
    expect(pill).toEqual(["undo 0/5", null]);
    expect(getState().photos.map((p) => [p.copyright, p.dirty])).toEqual([
      [null, false],
      [null, true],
      ["old", false],
      [null, false],
      [null, true],
      [null, false],
    ]);
    expect(bridge.callsOf("get_catalog")).toHaveLength(0);
  });

  it("applyFieldsToTargets does nothing with an empty list", async () => {
    await getState().applyFieldsToTargets([], [1], "x");
    await getState().applyFieldsToTargets([{ field: "iso", value: "1" }], [], "x");
    expect(bridge.calls).toEqual([]);
  });

  it("a field payload dropped on a tile selected with four others applies to all five", async () => {
    setState({ selectedIds: new Set([1, 3, 4, 5, 6]) });
    bridge.on("apply_fields", () => ({ updated: 5, failed: 0 }));
    await getState().applyFieldDrop({ kind: "field", field: "lens", value: "XF 23mm", label: "Lens" }, 4);
    expect(bridge.calls[0]).toEqual({
      cmd: "apply_fields",
      args: { photoIds: [1, 3, 4, 5, 6], fields: [{ field: "lens", value: "XF 23mm" }] },
    });
    expect(bridge.calls[1].cmd).toBe("get_catalog");
    expect(getState().toast.message).toBe("Lens (XF 23mm) applied to 5 photos");
    expect(getState().toast.undo).toBeTypeOf("function");
  });

  it("the same drop on a tile outside the selection applies to that photo alone", async () => {
    setState({ selectedIds: new Set([1, 3, 4]) });
    bridge.on("apply_fields", () => ({ updated: 1, failed: 0 }));
    await getState().applyFieldDrop({ kind: "field", field: "lens", value: "XF 23mm", label: "Lens" }, 2);
    expect(bridge.calls[0].args!.photoIds).toEqual([2]);
    expect(getState().toast.message).toBe("Lens (XF 23mm) applied to 1 photo");
  });

  it("a group drop is labelled as a group and its Undo restores every pair, empty as empty", async () => {
    setState({ selectedIds: new Set([1, 2]) });
    bridge.on("apply_fields", () => ({ updated: 2, failed: 0 }));
    await getState().applyFieldDrop(
      {
        kind: "group",
        label: "Exposure",
        fields: [
          { field: "aperture", value: "4" },
          { field: "iso", value: "100" },
        ],
      },
      1,
    );
    expect(getState().toast.message).toBe("Exposure group applied to 2 photos");
    bridge.on("edit_photo_field", (a) => photo(a!.photoId as number));
    await getState().toast.undo!();
    expect(bridge.callsOf("edit_photo_field").map((c) => c.args)).toEqual([
      { photoId: 1, field: "aperture", value: "2.8" },
      { photoId: 1, field: "iso", value: "" },
      { photoId: 2, field: "aperture", value: "" },
      { photoId: 2, field: "iso", value: "" },
    ]);
    // an undo neither reloads nor toasts
    expect(bridge.callsOf("get_catalog")).toHaveLength(1);
    expect(getState().toast.message).toBe("Exposure group applied to 2 photos");
  });

  it("an empty group drop changes nothing", async () => {
    await getState().applyFieldDrop({ kind: "group", label: "Copyright", fields: [] }, 1);
    expect(bridge.calls).toEqual([]);
  });

  it("keyword drops add keywords and Undo puts each photo's old list back", async () => {
    setState({ selectedIds: new Set([1, 2]) });
    bridge.on("add_keywords_to_photos", () => ({ updated: 2, failed: 0 }));
    await getState().applyFieldDrop({ kind: "keywords", keywords: ["Sea"], label: "Keywords" }, 2);
    expect(bridge.calls[0].args).toEqual({ photoIds: [1, 2], keywords: ["Sea"] });
    expect(getState().toast.message).toBe("Keywords applied to 2 photos");

    bridge.on("set_photo_keywords", (a) => photo(a!.photoId as number)).on("get_keyword_vocabulary", () => []);
    await getState().toast.undo!();
    expect(bridge.callsOf("set_photo_keywords").map((c) => c.args)).toEqual([
      { photoId: 1, keywords: ["Beach"] },
      { photoId: 2, keywords: [] },
    ]);
  });

  // Each update of the photos re-filters and re-sorts the whole library: an Undo over many
  // photos must not make one per reply.
  it.each([
    ["field", () => getState().applyDefaultFieldToPhotos([1, 2, 3, 4, 5, 6], "copyright"), "copyright"],
    ["keyword", () => getState().applyKeywordsToTargets(["Sea"], [1, 2, 3, 4, 5, 6], "Keywords"), "keywords"],
  ] as const)("a %s Undo over many photos puts every reply into the store in one update", async (_kind, apply, key) => {
    setState({ defaultMetadata: { copyright: "© Ann", artist: null } });
    bridge
      .on("batch_edit_field", () => ({ updated: 6, failed: 0, value: "back" }))
      .on("add_keywords_to_photos", () => ({ updated: 6, failed: 0 }))
      .on("edit_photo_field", (a) => photo(a!.photoId as number, { copyright: "back" }))
      .on("set_photo_keywords", (a) => photo(a!.photoId as number, { keywords: ["back"] }))
      .on("get_keyword_vocabulary", () => ["back"]);
    await apply();
    let updates = 0;
    let seen = getState().photos;
    const stop = appStore.subscribe(() => {
      if (getState().photos !== seen) updates++;
      seen = getState().photos;
    });
    await getState().toast.undo!();
    stop();
    expect(updates).toBe(1);
    expect(getState().photos.map((p) => p[key])).toEqual(Array(6).fill(key === "keywords" ? ["back"] : "back"));
    expect(bridge.callsOf("get_keyword_vocabulary")).toHaveLength(key === "keywords" ? 1 : 0);
  });

  it("an Undo batch that fails changes nothing, says so and reads the catalog again", async () => {
    setState({ defaultMetadata: { copyright: "© Ann", artist: null } });
    bridge.on("batch_edit_field", () => ({ updated: 2, failed: 0, value: "© Ann" }));
    await getState().applyDefaultFieldToPhotos([1, 2], "copyright");
    bridge.on("batch_edit_field", () => {
      throw "database is locked";
    });
    await getState().toast.undo!();
    expect(getState().toast.message).toBe("Couldn't undo: database is locked");
    expect(bridge.commands()).toEqual(["batch_edit_field", "batch_edit_field", "get_catalog"]);
    expect(getState().batchStatus).toBeNull();
  });

  it("a failed multi-photo command leaves the catalog alone", async () => {
    bridge.on("add_keywords_to_photos", () => {
      throw "database is locked";
    });
    await getState().applyKeywordsToTargets(["Sea"], [1], "Keywords");
    expect(bridge.commands()).toEqual(["add_keywords_to_photos"]);
    expect(getState().toast).toMatchObject({ message: "Couldn't apply: database is locked", undo: null });
  });
});
