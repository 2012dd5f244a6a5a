import { beforeEach, describe, expect, it } from "vitest";
import { appStore, resetAppStore } from "../../store/appStore";
import { initialData } from "../../store/initialState";
import { buildPaletteCommands, filterPaletteCommands, type PaletteInput } from "./paletteCommands";

const input = (over: Partial<PaletteInput> = {}): PaletteInput => {
  const d = initialData();
  return { view: d.view, keywordSets: [], filters: d.filters, sort: d.sort, dirtyCount: 0, ...over };
};
const ids = (i: PaletteInput, query = "") => filterPaletteCommands(buildPaletteCommands(i), query).map((c) => c.id);
const byId = (i: PaletteInput, id: string) => buildPaletteCommands(i).find((c) => c.id === id)!;

beforeEach(() => resetAppStore());

describe("palette entries", () => {
  it("lists the fixed entries in order with their tags", () => {
    expect(buildPaletteCommands(input()).map((c) => `${c.tag}:${c.id}`)).toEqual([
      "nav:view-map",
      "nav:view-compare",
      "nav:view-stats",
      "edit:ref",
      "edit:batch",
      "edit:rename",
      "edit:shift",
      "export:export",
      "export:export-csv",
      "export:contact-sheet-classic",
      "export:contact-sheet-table",
      "filter:filter-no-gps",
      "sort:sort-filename",
      "sort:sort-rating",
      "sort:sort-colorLabel",
      "sort:sort-camera",
      "sort:sort-lens",
      "sort:sort-focalLength",
      "sort:sort-aperture",
      "sort:sort-shutterSpeed",
      "sort:sort-iso",
      "sort:sort-reverse",
      "catalog:import",
      "catalog:rescan",
      "catalog:clear-library",
      "settings:settings",
    ]);
  });

  it.each([
    ["library", ["view-map", "view-compare", "view-stats"]],
    ["map", ["view-library", "view-compare", "view-stats"]],
    ["checkup", ["view-library", "view-map", "view-compare", "view-stats"]],
  ] as const)("typing view in the %s view lists the other views, never the checkup", (view, expected) => {
    expect(ids(input({ view }), "VIEW")).toEqual(expected);
  });

  it("typing sort lists the nine other sort keys and the reverse", () => {
    const found = filterPaletteCommands(buildPaletteCommands(input({ sort: { key: "iso", direction: "desc" } })), "sort");
    expect(found.map((c) => c.label)).toEqual([
      "Sort by capture time",
      "Sort by filename",
      "Sort by rating",
      "Sort by color label",
      "Sort by camera",
      "Sort by lens",
      "Sort by focal length",
      "Sort by aperture",
      "Sort by shutter speed",
      "Reverse sort order",
    ]);
  });

  it("adds keyword sets, filter and save entries from the state", () => {
    const filters = { ...initialData().filters, loc: "no-gps" };
    const sets = [
      { id: 4, name: "Coast", position: 0, items: [] },
      { id: 9, name: "Birds", position: 1, items: [] },
    ];
    const cmds = buildPaletteCommands(input({ filters, keywordSets: sets, dirtyCount: 1 }));
    const labels = Object.fromEntries(cmds.map((c) => [c.id, c.label]));
    expect(labels["kwset-4"]).toBe("Apply keyword set: Coast");
    expect(labels["kwset-9"]).toBe("Apply keyword set: Birds");
    expect(labels["filter-no-gps"]).toBeUndefined();
    expect(labels["filter-clear"]).toBe("Clear all filters");
    expect(labels["save-all"]).toBe("Save all 1 unsaved photo");
    expect(labels["discard-all"]).toBe("Discard all unsaved changes…");
    expect(byId(input({ dirtyCount: 3 }), "save-all").label).toBe("Save all 3 unsaved photos");
  });

  it.each([
    [{ search: "beach" }, true],
    [{ search: "   " }, false],
    [{ make: "Canon" }, true],
    [{}, false],
  ])("filters %o offer Clear all filters: %s", (over, shown) => {
    expect(ids(input({ filters: { ...initialData().filters, ...over } })).includes("filter-clear")).toBe(shown);
  });

  it("shows nothing for a query no label contains", () => {
    expect(ids(input(), "zzz")).toEqual([]);
  });
});

describe("running palette entries", () => {
  it("missing GPS goes to the library with the location filter", () => {
    appStore.setState({ view: "map" });
    byId(input({ view: "map" }), "filter-no-gps").run();
    expect(appStore.getState().view).toBe("library");
    expect(appStore.getState().filters.loc).toBe("no-gps");
  });

  it("a sort entry keeps the current direction; reverse flips it; both go to the library", () => {
    appStore.setState({ view: "stats", sort: { key: "captureTime", direction: "desc" } });
    byId(input(), "sort-lens").run();
    expect(appStore.getState().sort).toEqual({ key: "lens", direction: "desc" });
    appStore.setState({ view: "stats" });
    byId(input(), "sort-reverse").run();
    expect(appStore.getState().sort).toEqual({ key: "lens", direction: "asc" });
    expect(appStore.getState().view).toBe("library");
  });

  it("discarding asks first, naming the count", () => {
    byId(input({ dirtyCount: 2 }), "discard-all").run();
    const req = appStore.getState().confirmDialog!;
    expect(req).toMatchObject({ title: "Discard 2 unsaved photos?", confirmLabel: "Discard changes", danger: true });
    expect(req.message).toContain("This can't be undone.");
  });

  it("clearing the library asks first", () => {
    byId(input(), "clear-library").run();
    expect(appStore.getState().confirmDialog?.title).toBe("Clear library?");
  });

  it("tool entries reach the tools' actions by name", () => {
    const calls: unknown[][] = [];
    appStore.setState({
      openContactSheetOptions: (...a: unknown[]) => void calls.push(["sheet", ...a]),
      applyKeywordSetDirect: (...a: unknown[]) => void calls.push(["kwset", ...a]),
    } as never);
    byId(input(), "contact-sheet-table").run();
    byId(input({ keywordSets: [{ id: 4, name: "Coast", position: 0, items: [] }] }), "kwset-4").run();
    expect(calls).toEqual([
      ["sheet", "table"],
      ["kwset", 4],
    ]);
  });
});
