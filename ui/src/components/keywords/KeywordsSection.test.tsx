import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KeywordSet, Photo } from "../../api/types";
import { appStore, resetAppStore, useAppStore } from "../../store/appStore";
import { deferred, flush, installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { photo } from "../../test/photoFixture";
import { ConfirmDialog } from "../app/ConfirmDialog";
import { selectOpenPhoto } from "../inspector/InspectorPanel";
import { KeywordsSection } from "./KeywordsSection";
import { nextKeywordSetName } from "./keywordHelpers";

let bridge: FakeBridge;
let nextId = 100;

async function settle() {
  await act(async () => {
    await flush(20);
  });
}

function OpenPhotoKeywords() {
  const p = useAppStore(selectOpenPhoto);
  return p ? <KeywordsSection photo={p} /> : null;
}

const set = (id: number, name: string, keywords: string[]): KeywordSet => ({
  id,
  name,
  position: id,
  items: keywords.map((keyword, i) => ({ id: id * 10 + i, keyword, position: i })),
});

function show(p: Photo, sets: KeywordSet[] = [], vocabulary: string[] = []) {
  appStore.setState({
    photos: [p],
    openPhotoId: p.id,
    keywordSets: sets,
    activeKeywordSetId: sets[0]?.id ?? null,
    keywordVocabulary: vocabulary,
  });
  return render(
    <>
      <OpenPhotoKeywords />
      <ConfirmDialog />
    </>,
  );
}

const keywordInput = () => screen.getByPlaceholderText("Type to add or search vocabulary…") as HTMLInputElement;
const sent = () => bridge.callsOf("set_photo_keywords").map((c) => c.args!.keywords);
const chips = () => [...document.querySelectorAll(".kw-chip-text")].map((c) => c.textContent);
const press = (key: string, target: EventTarget = document.body) => {
  const e = new KeyboardEvent("keydown", { key, cancelable: true, bubbles: true });
  act(() => void target.dispatchEvent(e));
  return e;
};

beforeEach(() => {
  resetAppStore();
  nextId = 100;
  bridge = installFakeBridge()
    .on("set_photo_keywords", (a) => ({ ...appStore.getState().photos[0], keywords: a!.keywords, dirty: true }))
    .on("get_keyword_vocabulary", () => appStore.getState().keywordVocabulary)
    .on("create_keyword_set", (a) => ({ id: nextId++, name: a!.name, position: 9, items: [] }))
    .on("rename_keyword_set", () => null)
    .on("delete_keyword_set", () => null)
    .on("add_keyword_set_item", (a) => ({ id: nextId++, keyword: a!.keyword, position: 9 }))
    .on("remove_keyword_set_item", () => null)
    .on("reorder_keyword_set_items", () => null);
});
afterEach(cleanup);

describe("nextKeywordSetName", () => {
  it.each([
    { names: [], next: "New set" },
    { names: ["New set", "New set 2"], next: "New set 3" },
    { names: ["New set 2"], next: "New set" },
    { names: ["new set"], next: "New set" },
    { names: ["New set", "New set 3"], next: "New set 2" },
  ])("$names -> $next", ({ names, next }) => {
    expect(nextKeywordSetName(names.map((name) => ({ name })))).toBe(next);
  });
});

describe("chips and the keyword input", () => {
  it("adds a typed keyword with Enter, and only once whatever its case", async () => {
    show(photo(1, { keywords: ["sunset"] }));
    fireEvent.change(keywordInput(), { target: { value: "Sunset" } });
    fireEvent.keyDown(keywordInput(), { key: "Enter" });
    expect(keywordInput().value).toBe("");
    expect(sent()).toEqual([]);

    fireEvent.change(keywordInput(), { target: { value: "  Dunes " } });
    fireEvent.keyDown(keywordInput(), { key: "Enter" });
    await settle();
    expect(sent()).toEqual([["sunset", "Dunes"]]);
    expect(chips()).toEqual(["sunset", "Dunes"]);
  });

  it("removes every chip equal to the clicked one", async () => {
    show(photo(1, { keywords: ["Sea", "sea", "Sea"] }));
    fireEvent.click(screen.getAllByLabelText("Remove Sea")[0]);
    await settle();
    expect(sent()).toEqual([["sea"]]);
  });

  it("suggests at most six vocabulary entries the photo lacks, and adds one on press", async () => {
    const vocabulary = ["Beach", "beach hut", "Bay", "Abbey", "Beachcomb", "Beacon", "Bead", "Beast", "Bear"];
    show(photo(1, { keywords: ["BEACH"] }), [], vocabulary);
    fireEvent.focus(keywordInput());
    fireEvent.change(keywordInput(), { target: { value: "bea" } });
    const shown = () => screen.queryAllByRole("option").map((o) => o.textContent);
    expect(shown()).toEqual(["beach hut", "Beachcomb", "Beacon", "Bead", "Beast", "Bear"]);
    fireEvent.keyDown(keywordInput(), { key: "Escape" });
    expect(shown()).toEqual([]);

    fireEvent.change(keywordInput(), { target: { value: "hut" } });
    fireEvent.mouseDown(screen.getByRole("option"));
    await settle();
    expect(sent()).toEqual([["BEACH", "beach hut"]]);
  });

  it("hides the list 120 ms after the input loses focus", () => {
    vi.useFakeTimers();
    try {
      show(photo(1), [], ["Sea"]);
      fireEvent.focus(keywordInput());
      fireEvent.change(keywordInput(), { target: { value: "se" } });
      fireEvent.blur(keywordInput());
      act(() => void vi.advanceTimersByTime(119));
      expect(screen.queryAllByRole("option")).toHaveLength(1);
      act(() => void vi.advanceTimersByTime(1));
      expect(screen.queryAllByRole("option")).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("digit keys", () => {
  it("add the active set's numbered item, except where the user types", async () => {
    show(photo(1, { keywords: ["Sea"] }), [set(1, "Coast", ["Sea", "Dunes", "Gulls"])]);
    expect(press("2").defaultPrevented).toBe(true);
    await settle();
    expect(sent()).toEqual([["Sea", "Dunes"]]);

    // already on the photo: handled, nothing sent
    expect(press("1").defaultPrevented).toBe(true);
    // no fourth item
    expect(press("4").defaultPrevented).toBe(false);
    // typing into the keyword input
    expect(press("3", keywordInput()).defaultPrevented).toBe(false);
    await settle();
    expect(sent()).toEqual([["Sea", "Dunes"]]);

    // the handler follows the photo's new keywords
    press("3");
    await settle();
    expect(sent()).toEqual([["Sea", "Dunes"], ["Sea", "Dunes", "Gulls"]]);
  });

  it("two quick additions both stay: the second starts from the first one's result", async () => {
    show(photo(1, { keywords: ["Sea"] }), [set(1, "Coast", ["Dunes", "Gulls"])]);
    const first = deferred<unknown>();
    bridge.on("set_photo_keywords", (a) => {
      const reply = { ...appStore.getState().photos[0], keywords: a!.keywords, dirty: true };
      return sent().length === 1 ? first.promise.then(() => reply) : reply;
    });
    press("1");
    press("2");
    await settle();
    expect(sent()).toEqual([["Sea", "Dunes"]]);
    first.resolve(null);
    await settle();
    expect(sent()).toEqual([
      ["Sea", "Dunes"],
      ["Sea", "Dunes", "Gulls"],
    ]);
    expect(chips()).toEqual(["Sea", "Dunes", "Gulls"]);
  });

  it("number only the first nine items", () => {
    const many = Array.from({ length: 11 }, (_, i) => `k${i + 1}`);
    show(photo(1), [set(1, "Many", many)]);
    expect([...document.querySelectorAll(".kw-item-key")].map((b) => b.textContent)).toEqual(
      ["1", "2", "3", "4", "5", "6", "7", "8", "9"],
    );
  });
});

describe("the active set", () => {
  it("offers + on chips missing from the set and saves them all at once", async () => {
    show(photo(1, { keywords: ["Beach", "beach ", "Dunes"] }), [set(1, "Coast", ["dunes"])]);
    expect(screen.getAllByTitle('Add to "Coast"')).toHaveLength(2);
    const saveAll = screen.getByText("+ Save all to set");
    expect(saveAll.getAttribute("title")).toBe('Add every keyword on this photo to "Coast" in one go');
    fireEvent.click(saveAll);
    await settle();
    expect(bridge.callsOf("add_keyword_set_item").map((c) => c.args)).toEqual([{ setId: 1, keyword: "Beach" }]);
    expect(appStore.getState().toast.message).toBe('Added 1 keyword to "Coast"');
    expect(screen.queryByText("+ Save all to set")).toBeNull();
  });

  it("moves items with their neighbours, removes them, and adds a clicked item to the photo", async () => {
    show(photo(1), [set(1, "Coast", ["Sea", "Dunes", "Gulls"])]);
    const item = (text: string) => screen.getByText(text).closest(".kw-item")!;
    expect(item("Sea").querySelector('[title="Move earlier"]')).toBeNull();
    expect(item("Gulls").querySelector('[title="Move later"]')).toBeNull();

    fireEvent.click(item("Sea").querySelector('[title="Move later"]')!);
    await settle();
    expect(bridge.callsOf("reorder_keyword_set_items")[0].args).toEqual({ setId: 1, itemIds: [11, 10, 12] });
    expect([...document.querySelectorAll(".kw-item-text")].map((t) => t.textContent)).toEqual(["Dunes", "Sea", "Gulls"]);

    fireEvent.click(item("Gulls").querySelector('[title="Remove from \\"Coast\\""]')!);
    await settle();
    expect(bridge.callsOf("remove_keyword_set_item")[0].args).toEqual({ itemId: 12 });
    expect(sent()).toEqual([]);

    fireEvent.click(item("Sea"));
    await settle();
    expect(sent()).toEqual([["Sea"]]);
  });

  it.each([
    { typed: "", label: "+ Add to set", title: "Type a keyword above, then click to add it here", adds: false },
    { typed: "SEA", label: "+ Add to set", title: '"SEA" is already in "Coast"', adds: false },
    { typed: " Gulls ", label: '+ Add "Gulls"', title: 'Add "Gulls" to "Coast"', adds: true },
  ])("the add tile for input '$typed'", async ({ typed, label, title, adds }) => {
    show(photo(1), [set(1, "Coast", ["Sea"])]);
    fireEvent.change(keywordInput(), { target: { value: typed } });
    const tile = document.querySelector<HTMLElement>(".kw-add")!;
    expect([tile.textContent, tile.title, tile.classList.contains("dimmed")]).toEqual([label, title, !adds]);
    fireEvent.click(tile);
    await settle();
    expect(bridge.callsOf("add_keyword_set_item").map((c) => c.args)).toEqual(adds ? [{ setId: 1, keyword: "Gulls" }] : []);
    if (!adds) expect(document.activeElement).toBe(keywordInput());
  });
});

describe("the set switcher", () => {
  it("creates the first set and lets the user name it at once", async () => {
    show(photo(1));
    fireEvent.click(screen.getByText("+ Create your first keyword set"));
    await settle();
    expect(bridge.callsOf("create_keyword_set")[0].args).toEqual({ name: "New set" });
    const name = screen.getByLabelText("Keyword set name") as HTMLInputElement;
    expect(name.value).toBe("New set");
    fireEvent.change(name, { target: { value: " Birds " } });
    fireEvent.keyDown(name, { key: "Enter" });
    await settle();
    expect(bridge.callsOf("rename_keyword_set").map((c) => c.args)).toEqual([{ id: 100, name: "Birds" }]);
    expect((screen.getByTitle("Switch keyword set") as HTMLSelectElement).selectedOptions[0].textContent).toBe("Birds (0)");
  });

  it("Escape ends the name edit without renaming; an unchanged name sends nothing", async () => {
    show(photo(1), [set(1, "Coast", [])]);
    fireEvent.click(screen.getByTitle("Rename this set"));
    fireEvent.change(screen.getByLabelText("Keyword set name"), { target: { value: "Other" } });
    fireEvent.keyDown(screen.getByLabelText("Keyword set name"), { key: "Escape" });
    fireEvent.click(screen.getByTitle("Rename this set"));
    fireEvent.blur(screen.getByLabelText("Keyword set name"));
    await settle();
    expect(bridge.callsOf("rename_keyword_set")).toEqual([]);
  });

  it("switches sets, proposes the next free name for a new one", async () => {
    show(photo(1), [set(1, "New set", []), set(2, "New set 2", ["a"])]);
    const select = () => screen.getByTitle("Switch keyword set") as HTMLSelectElement;
    expect([...select().options].map((o) => o.textContent)).toEqual(["New set (0)", "New set 2 (1)", "+ New keyword set…"]);
    fireEvent.change(select(), { target: { value: "2" } });
    expect(appStore.getState().activeKeywordSetId).toBe(2);
    fireEvent.change(select(), { target: { value: "__new__" } });
    await settle();
    expect(bridge.callsOf("create_keyword_set")[0].args).toEqual({ name: "New set 3" });
  });

  it("deletes the active set after confirming; the first remaining one takes over, then the prompt", async () => {
    show(photo(1), [set(1, "Coast", ["Sea"]), set(2, "Birds", [])]);
    fireEvent.click(screen.getByTitle("Delete this set"));
    expect(screen.getByText('Delete "Coast"?')).toBeTruthy();
    expect(
      screen.getByText(
        'This removes "Coast" (1 keyword) as a quick-add set. Photos that already have these keywords keep them — this only deletes the reusable preset.',
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByText("Delete set"));
    await settle();
    expect(bridge.callsOf("delete_keyword_set")[0].args).toEqual({ id: 1 });
    expect(appStore.getState().activeKeywordSetId).toBe(2);

    fireEvent.click(screen.getByTitle("Delete this set"));
    fireEvent.click(screen.getByText("Delete set"));
    await settle();
    expect(screen.getByText("+ Create your first keyword set")).toBeTruthy();
  });
});
