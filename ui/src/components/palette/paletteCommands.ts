// The entries of the command palette, built from the state they depend on. Each entry reads the
// store when it runs, so a list built a moment ago still acts on the current state.
import type { KeywordSet } from "../../api/types";
import { appStore } from "../../store/appStore";
import { plural } from "../../store/actions/shared";
import type { Filters, SortState, ViewName } from "../../store/types";
import { SORT_GROUPS } from "../../lib/photoSort";
import { askClearLibrary } from "../../App";

export type PaletteTag = "nav" | "edit" | "export" | "keywords" | "filter" | "sort" | "catalog" | "save" | "settings";

export interface PaletteCommand {
  id: string;
  label: string;
  tag: PaletteTag;
  run: () => void;
}

export interface PaletteInput {
  view: ViewName;
  keywordSets: readonly KeywordSet[];
  filters: Filters;
  sort: SortState;
  dirtyCount: number;
}

const PALETTE_VIEWS: { id: ViewName; name: string }[] = [
  { id: "library", name: "Library" },
  { id: "map", name: "Map" },
  { id: "compare", name: "Compare" },
  { id: "stats", name: "Stats" },
];

const FACETS = ["make", "lens", "date", "loc", "keyword"] as const;

const store = () => appStore.getState();

export function askDiscardAll(n: number): void {
  store().openConfirmDialog({
    title: `Discard ${n} unsaved photo${plural(n)}?`,
    message:
      "Every pending edit will be thrown away and replaced with what's already on disk (the last save, or the original file if it was never saved). This can't be undone.",
    confirmLabel: "Discard changes",
    danger: true,
    onConfirm: () => store().discardAllDirty(),
  });
}

export function buildPaletteCommands(input: PaletteInput): PaletteCommand[] {
  const out: PaletteCommand[] = [];
  const add = (id: string, label: string, tag: PaletteTag, run: () => void) => out.push({ id, label, tag, run });

  for (const v of PALETTE_VIEWS) {
    if (v.id !== input.view) add(`view-${v.id}`, `Switch to ${v.name} view`, "nav", () => store().setView(v.id));
  }

  add("ref", "Copy from reference…", "edit", () => store().startPickReference());
  add("batch", "Batch edit fields…", "edit", () => store().openBatchEditModal());
  add("rename", "Rename selected photos…", "edit", () => store().openRenameModal());
  add("shift", "Shift timestamps…", "edit", () => store().openTimestampShiftModal());

  add("export", "Export selected photos…", "export", () => store().openExportModal());
  add("export-csv", "Export CSV…", "export", () => void store().exportCsv());
  add("contact-sheet-classic", "Contact Sheet (Grid)…", "export", () => store().openContactSheetOptions("classic"));
  add("contact-sheet-table", "Contact Sheet (Table)…", "export", () => store().openContactSheetOptions("table"));

  for (const set of input.keywordSets) {
    add(`kwset-${set.id}`, `Apply keyword set: ${set.name}`, "keywords", () => void store().applyKeywordSetDirect(set.id));
  }

  if (input.filters.loc !== "no-gps") {
    add("filter-no-gps", "Show only photos missing GPS", "filter", () => {
      store().setView("library");
      store().setFilter("loc", "no-gps");
    });
  }
  if (input.filters.search.trim() !== "" || FACETS.some((k) => input.filters[k] !== "all")) {
    add("filter-clear", "Clear all filters", "filter", () => store().clearFilters());
  }

  for (const option of SORT_GROUPS.flatMap((g) => g.options)) {
    if (option.key === input.sort.key) continue;
    add(`sort-${option.key}`, `Sort by ${option.label.toLowerCase()}`, "sort", () => {
      store().setView("library");
      store().setSort({ key: option.key, direction: store().sort.direction });
    });
  }
  add("sort-reverse", "Reverse sort order", "sort", () => {
    store().setView("library");
    const { key, direction } = store().sort;
    store().setSort({ key, direction: direction === "asc" ? "desc" : "asc" });
  });

  add("import", "Import Folder…", "catalog", () => void store().importFolder());
  add("rescan", "Rescan Library", "catalog", () => void store().rescanLibrary());
  add("clear-library", "Clear Library…", "catalog", askClearLibrary);

  const n = input.dirtyCount;
  if (n > 0) {
    add("save-all", `Save all ${n} unsaved photo${plural(n)}`, "save", () => void store().saveAllDirty());
    add("discard-all", "Discard all unsaved changes…", "save", () => askDiscardAll(n));
  }

  add("settings", "Open Settings…", "settings", () => store().openSettings());
  return out;
}

export function filterPaletteCommands(commands: readonly PaletteCommand[], query: string): PaletteCommand[] {
  const q = query.toLowerCase();
  return q === "" ? [...commands] : commands.filter((c) => c.label.toLowerCase().includes(q));
}
