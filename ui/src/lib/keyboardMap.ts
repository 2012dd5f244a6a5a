// The interface's keys, decided without touching the DOM or the store: each function takes the
// key press and the state it looks at and says what happens (null: the key is not handled).
//
//   ⌘K / Ctrl+K        anywhere            open or close the command palette (prevented)
//   Escape             anywhere            close the command palette
//   ↑ ↓ Enter          palette input       move the selection, run the entry (prevented)
//   ⌘A Esc Space Enter library grid, map   see gridKeyAction (grid) and mapKeyAction
//   ← → ↑ ↓            library grid        step through the grid (gridKeyAction)
//   ← → ↑ ↓            map                 step through the geotagged photos in scope
// The compare view's arrows, the lightbox, the context menu, the keyword input, the keyword-set
// name input and the keyword-set number keys 1 to 9 are handled beside their components. The
// views see a key after those, and leave alone any key they handled (isViewKeyBlocked); the
// menu's Select All reaches the grid and the map as ⌘A does (useViewKeys).
import { gridKeyAction, type GridKeyAction, type KeyLike } from "../components/library/gridKeys";

export type { KeyLike } from "../components/library/gridKeys";

export function isPaletteToggle(e: KeyLike): boolean {
  return (!!e.metaKey || !!e.ctrlKey) && e.key.toLowerCase() === "k";
}

export type PaletteGlobalKey = "toggle" | "close";

export function paletteGlobalKey(e: KeyLike, paletteOpen: boolean): PaletteGlobalKey | null {
  if (isPaletteToggle(e)) return "toggle";
  if (e.key === "Escape" && paletteOpen) return "close";
  return null;
}

export type PaletteInputKey = { kind: "select"; index: number } | { kind: "run" };

// Keys of the palette's input; the selection stops at both ends of the list.
export function paletteInputKey(e: KeyLike, selected: number, count: number): PaletteInputKey | null {
  switch (e.key) {
    case "ArrowDown":
      return { kind: "select", index: Math.max(0, Math.min(count - 1, selected + 1)) };
    case "ArrowUp":
      return { kind: "select", index: Math.max(0, selected - 1) };
    case "Enter":
      return { kind: "run" };
  }
  return null;
}

export interface MapKeyContext {
  // geotagged photos in scope, in catalog order
  geotaggedIds: readonly number[];
  openPhotoId: number | null;
  lightboxOpen: boolean;
  selectionSize: number;
}

const MAP_STEP: Record<string, 1 | -1> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

// The map shares the grid's ⌘A, Escape, Space and Enter over its geotagged photos; its arrows
// walk the geotagged photos in order, and only from one of them.
export function mapKeyAction(e: KeyLike, ctx: MapKeyContext): GridKeyAction | null {
  const delta = MAP_STEP[e.key];
  if (delta === undefined) {
    return gridKeyAction(e, {
      visibleIds: ctx.geotaggedIds,
      openPhotoId: ctx.openPhotoId,
      columns: 1,
      lightboxOpen: ctx.lightboxOpen,
      selectionSize: ctx.selectionSize,
    });
  }
  if (ctx.openPhotoId === null) return null;
  const at = ctx.geotaggedIds.indexOf(ctx.openPhotoId);
  if (at < 0) return null;
  const to = at + delta;
  if (to < 0 || to >= ctx.geotaggedIds.length) return { kind: "none" };
  return { kind: "step", photoId: ctx.geotaggedIds[to] };
}

// Carries out a grid or map key decision on the store; `ids` are the photos that ⌘A selects.
export function applyKeyAction(
  action: GridKeyAction,
  ids: readonly number[],
  s: {
    selectAll(ids: Iterable<number>): void;
    closeDetail(): void;
    clearSelection(): void;
    openLightbox(): void;
    closeLightbox(): void;
    toggleSelect(id: number): void;
    stepToPhoto(id: number): void;
  },
): void {
  switch (action.kind) {
    case "selectAll":
      return s.selectAll(ids);
    case "closeDetail":
      return s.closeDetail();
    case "clearSelection":
      return s.clearSelection();
    case "openLightbox":
      return s.openLightbox();
    case "closeLightbox":
      return s.closeLightbox();
    case "toggleSelect":
      return s.toggleSelect(action.photoId);
    case "step":
      return s.stepToPhoto(action.photoId);
  }
}
