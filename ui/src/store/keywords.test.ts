import { beforeEach, describe, expect, it } from "vitest";
import { getState, resetAppStore, setState } from "./appStore";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import type { KeywordSet } from "../api/types";

let bridge: FakeBridge;
const item = (id: number, keyword: string, position = id) => ({ id, keyword, position });
const travel = (): KeywordSet => ({ id: 10, name: "Travel", position: 0, items: [item(1, "sea"), item(2, "Alps")] });
const other = (): KeywordSet => ({ id: 11, name: "Other", position: 1, items: [] });
const itemIds = (setId: number) => getState().keywordSets.find((s) => s.id === setId)!.items.map((i) => i.id);

beforeEach(() => {
  resetAppStore();
  bridge = installFakeBridge();
  setState({ keywordSets: [travel(), other()], activeKeywordSetId: 10 });
});

describe("loadKeywordData", () => {
  it.each([
    [11, 11],
    [99, 10],
    [null, 10],
  ])("active %s becomes %s", async (active, expected) => {
    setState({ activeKeywordSetId: active });
    bridge.on("get_keyword_vocabulary", () => ["a"]).on("get_keyword_sets", () => [travel(), other()]);
    await getState().loadKeywordData();
    expect(getState()).toMatchObject({ keywordVocabulary: ["a"], activeKeywordSetId: expected });
  });

  it("no sets: none active; failure toasts", async () => {
    bridge.on("get_keyword_vocabulary", () => []).on("get_keyword_sets", () => []);
    await getState().loadKeywordData();
    expect(getState().activeKeywordSetId).toBeNull();
    bridge.on("get_keyword_sets", () => {
      throw "no table";
    });
    await getState().loadKeywordData();
    expect(getState().toast.message).toBe("Couldn't load keywords: no table");
  });
});

describe("keyword sets", () => {
  it("createKeywordSet trims, appends and activates; an empty name sends nothing", async () => {
    expect(await getState().createKeywordSet("   ")).toBeNull();
    expect(bridge.calls).toEqual([]);
    const created = { id: 12, name: "Birds", position: 2, items: [] };
    bridge.on("create_keyword_set", () => created);
    expect(await getState().createKeywordSet("  Birds ")).toBe(created);
    expect(bridge.calls[0].args).toEqual({ name: "Birds" });
    expect(getState().keywordSets.map((s) => s.id)).toEqual([10, 11, 12]);
    expect(getState().activeKeywordSetId).toBe(12);
  });

  it("createKeywordSet failure toasts and gives null", async () => {
    bridge.on("create_keyword_set", () => {
      throw "UNIQUE constraint failed";
    });
    expect(await getState().createKeywordSet("Travel")).toBeNull();
    expect(getState().toast.message).toBe("Couldn't create keyword set: UNIQUE constraint failed");
  });

  it("renameKeywordSet renames locally after the command", async () => {
    bridge.on("rename_keyword_set", () => null);
    await getState().renameKeywordSet(11, " Misc ");
    expect(bridge.calls[0].args).toEqual({ id: 11, name: "Misc" });
    expect(getState().keywordSets[1].name).toBe("Misc");
  });

  it("deleting the active set activates the first remaining one", async () => {
    bridge.on("delete_keyword_set", () => null);
    await getState().deleteKeywordSet(10);
    expect(getState().keywordSets.map((s) => s.id)).toEqual([11]);
    expect(getState().activeKeywordSetId).toBe(11);
    await getState().deleteKeywordSet(11);
    expect(getState().activeKeywordSetId).toBeNull();
  });

  it("addKeywordToActiveSet appends the item once", async () => {
    bridge.on("add_keyword_set_item", () => item(3, "Lake"));
    await getState().addKeywordToActiveSet(" Lake ");
    await getState().addKeywordToActiveSet("Lake");
    expect(bridge.callsOf("add_keyword_set_item")[0].args).toEqual({ setId: 10, keyword: "Lake" });
    expect(itemIds(10)).toEqual([1, 2, 3]);
    setState({ activeKeywordSetId: null });
    await getState().addKeywordToActiveSet("Lake");
    expect(bridge.calls).toHaveLength(2);
  });

  it("addKeywordsToActiveSet with Beach, ' beach ' and Sea on a set holding sea adds only Beach", async () => {
    bridge.on("add_keyword_set_item", (a) => item(5, a!.keyword as string));
    await getState().addKeywordsToActiveSet(["Beach", " beach ", "Sea", "  "]);
    expect(bridge.calls.map((c) => c.args)).toEqual([{ setId: 10, keyword: "Beach" }]);
    expect(getState().toast.message).toBe('Added 1 keyword to "Travel"');
  });

  it("addKeywordsToActiveSet says when nothing is new, and goes on after a failure", async () => {
    await getState().addKeywordsToActiveSet(["SEA", "alps"]);
    expect(bridge.calls).toEqual([]);
    expect(getState().toast.message).toBe('Every keyword on this photo is already in "Travel"');

    const messages: string[] = [];
    const show = getState().showToast;
    setState({ showToast: (m, u) => (messages.push(m), show(m, u)) });
    let n = 20;
    bridge.on("add_keyword_set_item", (a) => {
      if (a!.keyword === "Lake") throw "disk full";
      return item(n++, a!.keyword as string);
    });
    await getState().addKeywordsToActiveSet(["Lake", "River", "Moor"]);
    expect(messages).toEqual(['Couldn\'t add "Lake" to keyword set: disk full', 'Added 2 keywords to "Travel"']);
    expect(itemIds(10)).toEqual([1, 2, 20, 21]);
  });

  it("removeKeywordSetItem removes the item from whichever set holds it", async () => {
    bridge.on("remove_keyword_set_item", () => null);
    await getState().removeKeywordSetItem(2);
    expect(itemIds(10)).toEqual([1]);
  });

  it("reorderActiveSetItems reorders first and keeps the order when saving fails", async () => {
    bridge.on("reorder_keyword_set_items", () => {
      throw "database is locked";
    });
    await getState().reorderActiveSetItems([2, 77, 1]);
    expect(itemIds(10)).toEqual([2, 1]);
    expect(bridge.calls[0].args).toEqual({ setId: 10, itemIds: [2, 77, 1] });
    expect(getState().toast.message).toBe("Couldn't save the new order: database is locked");
    await getState().reorderActiveSetItems([1]);
    expect(itemIds(10)).toEqual([1]);
  });

  it("setPhotoKeywords changes of one photo run one after another, each from the last result", async () => {
    const { photo } = await import("../test/photoFixture");
    setState({ photos: [photo(1, { keywords: ["Sea"] }), photo(2)] });
    const replies: ReturnType<typeof deferred<unknown>>[] = [];
    bridge
      .on("set_photo_keywords", () => {
        replies.push(deferred<unknown>());
        return replies.at(-1)!.promise;
      })
      .on("get_keyword_vocabulary", () => []);
    const add = (k: string) => (current: readonly string[]) => [...current, k];
    const done = [
      getState().setPhotoKeywords(1, add("Dunes")),
      getState().setPhotoKeywords(1, add("Gulls")),
      getState().setPhotoKeywords(2, ["Alps"]),
      // a change that leaves the list as it is sends nothing
      getState().setPhotoKeywords(1, (current) => current),
    ];
    await flush();
    // the second change of photo 1 waits; photo 2 has a queue of its own
    expect(bridge.callsOf("set_photo_keywords").map((c) => c.args)).toEqual([
      { photoId: 1, keywords: ["Sea", "Dunes"] },
      { photoId: 2, keywords: ["Alps"] },
    ]);
    replies[0].resolve(photo(1, { keywords: ["Sea", "Dunes"] }));
    await flush(20);
    expect(bridge.callsOf("set_photo_keywords")[2].args).toEqual({ photoId: 1, keywords: ["Sea", "Dunes", "Gulls"] });
    replies[2].resolve(photo(1, { keywords: ["Sea", "Dunes", "Gulls"] }));
    replies[1].resolve(photo(2, { keywords: ["Alps"] }));
    await Promise.all(done);
    expect(bridge.callsOf("set_photo_keywords")).toHaveLength(3);
    expect(getState().photos.map((p) => p.keywords)).toEqual([["Sea", "Dunes", "Gulls"], ["Alps"]]);
  });

  it.each([
    ["the save", "set_photo_keywords", "Couldn't save keywords: disk full", []],
    ["only the vocabulary refresh", "get_keyword_vocabulary", "Couldn't refresh the keyword vocabulary: disk full", ["Sea"]],
  ])("setPhotoKeywords names what failed: %s", async (_what, failing, message, kept) => {
    const { photo } = await import("../test/photoFixture");
    setState({ photos: [photo(1)] });
    bridge.on("set_photo_keywords", () => photo(1, { keywords: ["Sea"] })).on("get_keyword_vocabulary", () => ["Sea"]);
    bridge.on(failing, () => {
      throw "disk full";
    });
    await getState().setPhotoKeywords(1, ["Sea"]);
    expect(getState().toast.message).toBe(message);
    expect(getState().photos[0].keywords).toEqual(kept);
  });

  it("setPhotoKeywords replaces the photo and refreshes the vocabulary", async () => {
    const { photo } = await import("../test/photoFixture");
    setState({ photos: [photo(1)] });
    bridge.on("set_photo_keywords", () => photo(1, { keywords: ["Sea"] })).on("get_keyword_vocabulary", () => ["Sea"]);
    await getState().setPhotoKeywords(1, ["Sea"]);
    expect(getState().photos[0].keywords).toEqual(["Sea"]);
    expect(getState().keywordVocabulary).toEqual(["Sea"]);
  });
});
