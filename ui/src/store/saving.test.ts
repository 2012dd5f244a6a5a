import { beforeEach, describe, expect, it } from "vitest";
import { getState, resetAppStore, setState } from "./appStore";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { photo } from "../test/photoFixture";

let bridge: FakeBridge;
beforeEach(() => {
  resetAppStore();
  bridge = installFakeBridge().on("get_catalog", () => ({ folders: [], photos: [] }));
});

const failure = (filename: string, error: string) => ({ photoId: 1, filename, error });

describe("saving", () => {
  it("savePhotos of three with two failures", async () => {
    const reply = deferred<unknown>();
    bridge.on("save_photos", () => reply.promise);
    const done = getState().savePhotos([1, 2, 3]);
    expect(getState().saving).toBe(true);
    reply.resolve({
      updated: 1,
      failures: [
        failure(
          "a.jpg",
          "exiftool failed: Error: Not a valid JPEG - /home/ann/Pictures/a.jpg\n    0 image files updated\n    1 files weren't updated due to errors",
        ),
        failure("b.jpg", "\nbang\n"),
      ],
    });
    await done;
    // The progress subscription stands before the save is sent and ends with it.
    expect(bridge.commands()).toEqual(["plugin:event|listen", "save_photos", "plugin:event|unlisten", "get_catalog"]);
    expect(bridge.callsOf("save_photos")[0].args).toEqual({ photoIds: [1, 2, 3] });
    expect(getState().saving).toBe(false);
    // The toast counts; the reasons, one line each without folders, wait behind its button.
    expect(getState().toast.message).toBe("Saved 1 photo · 2 failed");
    expect(getState().toast.failures).toEqual({
      title: "2 photos couldn't be saved",
      items: [
        { filename: "a.jpg", reason: "exiftool failed: Error: Not a valid JPEG - a.jpg" },
        { filename: "b.jpg", reason: "bang" },
      ],
    });
  });

  it("progress events of a save show in batchStatus while it runs", async () => {
    const reply = deferred<unknown>();
    bridge.on("save_all_dirty", () => reply.promise);
    const done = getState().saveAllDirty();
    await new Promise((r) => setTimeout(r, 0));
    bridge.emit("batch://progress", { task: "save", done: 3, total: 100 });
    expect(getState().batchStatus).toEqual({ task: "save", done: 3, total: 100 });
    reply.resolve({ updated: 100, failures: [] });
    await done;
    expect(getState().batchStatus).toBeNull();
  });

  it("savePhotos of nothing sends nothing", async () => {
    await getState().savePhotos([]);
    expect(bridge.calls).toEqual([]);
  });

  it("saveAllDirty failure resets saving and does not reload", async () => {
    bridge.on("save_all_dirty", () => {
      throw "database is locked";
    });
    await getState().saveAllDirty();
    expect(bridge.commands()).toEqual(["plugin:event|listen", "save_all_dirty", "plugin:event|unlisten"]);
    expect(getState().saving).toBe(false);
    expect(getState().toast.message).toBe("Couldn't save: database is locked");
  });

  it("discardPhoto replaces the photo and leaves saving alone", async () => {
    setState({ photos: [photo(1, { dirty: true })] });
    bridge.on("discard_photo", () => photo(1));
    const done = getState().discardPhoto(1);
    expect(getState().saving).toBe(false);
    await done;
    expect(getState().photos[0].dirty).toBe(false);
    expect(getState().toast.message).toBe("Discarded unsaved changes");
    expect(bridge.commands()).toEqual(["discard_photo"]);
  });

  it("discardAllDirty lists the photos that are still marked after the reload", async () => {
    setState({ photos: [photo(1, { dirty: true }), photo(2, { dirty: true }), photo(3)] });
    bridge
      .on("discard_all_dirty", () => ({ updated: 1, failed: 1 }))
      .on("get_catalog", () => ({ folders: [], photos: [photo(1), photo(2, { dirty: true }), photo(3)] }));
    await getState().discardAllDirty();
    expect(getState().toast.message).toBe("Discarded 1 photo · 1 failed");
    expect(getState().toast.failures).toEqual({
      title: "1 photo couldn't be discarded",
      items: [{ filename: "IMG_2.jpg", reason: "its file couldn't be read again; the unsaved edits are kept" }],
    });
  });

  it.each([
    [{ updated: 3, failed: 0 }, "Discarded 3 photos"],
    [{ updated: 1, failed: 2 }, "Discarded 1 photo · 2 failed"],
  ])("discardAllDirty %o", async (reply, text) => {
    bridge.on("discard_all_dirty", () => reply);
    await getState().discardAllDirty();
    expect(getState().toast.message).toBe(text);
    expect(getState().saving).toBe(false);
  });
});

describe("optimistic settings", () => {
  it("setWriteMode shows the new mode at once and puts the old one back on failure", async () => {
    const reply = deferred<null>();
    bridge.on("set_write_mode", () => reply.promise);
    const done = getState().setWriteMode("direct");
    expect(getState().writeMode).toBe("direct");
    reply.reject("disk full");
    await done;
    expect(getState().writeMode).toBe("sidecar");
    expect(getState().toast.message).toBe("Couldn't change write mode: disk full");
  });

  it("setDefaultMetadata restores the previous value on failure", async () => {
    setState({ defaultMetadata: { copyright: "old", artist: null } });
    bridge.on("set_default_metadata", () => {
      throw "nope";
    });
    await getState().setDefaultMetadata("new", "Ann");
    expect(bridge.calls[0].args).toEqual({ copyright: "new", artist: "Ann" });
    expect(getState().defaultMetadata).toEqual({ copyright: "old", artist: null });
    expect(getState().toast.message).toBe("Couldn't save defaults: nope");
  });

  // Two quick changes, the first sent before the second: whatever the replies, the store ends
  // on what the backend holds, and an older call's late failure never wipes a newer value.
  const settings = {
    writeMode: {
      cmd: "set_write_mode",
      start: () => setState({ writeMode: "sidecar" }),
      change: (v: string) => getState().setWriteMode(v === "old" ? "sidecar" : "direct"),
      shown: () => (getState().writeMode === "sidecar" ? "old" : "new"),
    },
    defaults: {
      cmd: "set_default_metadata",
      start: () => setState({ defaultMetadata: { copyright: "old", artist: null } }),
      change: (v: string) => getState().setDefaultMetadata(v, null),
      shown: () => getState().defaultMetadata.copyright,
    },
  };
  it.each([
    ["writeMode", ["new", "old"], ["reject", "resolve"], "old"],
    ["writeMode", ["new", "old"], ["resolve", "reject"], "new"],
    ["writeMode", ["new", "new"], ["reject", "reject"], "old"],
    ["defaults", ["a", "b"], ["reject", "resolve"], "b"],
    ["defaults", ["a", "b"], ["resolve", "reject"], "a"],
    ["defaults", ["a", "b"], ["reject", "reject"], "old"],
    ["defaults", ["a", "b"], ["resolve", "resolve"], "b"],
  ] as const)("%s: values %o answered %o end on %s", async (name, values, outcomes, end) => {
    const setting = settings[name];
    setting.start();
    const replies = [deferred<null>(), deferred<null>()];
    let sent = 0;
    bridge.on(setting.cmd, () => replies[sent++].promise);
    const done = [setting.change(values[0]), setting.change(values[1])];
    expect(setting.shown()).toBe(values[1]);
    for (let i = 0; i < 2; i++) {
      await flush();
      if (outcomes[i] === "reject") replies[i].reject("disk full");
      else replies[i].resolve(null);
      await flush();
      // a later call is still pending: the value shown stays the newest one
      if (i === 0) expect(setting.shown()).toBe(values[1]);
    }
    await Promise.all(done);
    expect(bridge.callsOf(setting.cmd)).toHaveLength(2);
    expect(setting.shown()).toBe(end);
  });

  it("loads ignore failures", async () => {
    await Promise.all([
      getState().loadWriteMode(),
      getState().loadDefaultMetadata(),
      getState().loadOpenWithApps(),
      getState().loadLibrarySort(),
    ]);
    expect(getState().toast.visible).toBe(false);
    bridge
      .on("get_write_mode", () => "direct")
      .on("get_default_metadata", () => ({ copyright: "C", artist: null }));
    await Promise.all([getState().loadWriteMode(), getState().loadDefaultMetadata()]);
    expect(getState().writeMode).toBe("direct");
    expect(getState().defaultMetadata).toEqual({ copyright: "C", artist: null });
  });
});
