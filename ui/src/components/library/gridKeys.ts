// What a key press does in the library grid, decided without touching the DOM or the store.

export type GridKeyAction =
  | { kind: "selectAll" }
  | { kind: "closeDetail" }
  | { kind: "clearSelection" }
  | { kind: "openLightbox" }
  | { kind: "closeLightbox" }
  | { kind: "toggleSelect"; photoId: number }
  | { kind: "step"; photoId: number }
  | { kind: "none" }; // handled (default prevented) but nothing changes

export interface GridKeyContext {
  visibleIds: readonly number[];
  openPhotoId: number | null;
  columns: number;
  lightboxOpen: boolean;
  selectionSize: number;
}

export interface KeyLike {
  key: string;
  metaKey?: boolean;
  ctrlKey?: boolean;
}

const ARROW_STEP: Record<string, "next" | "prev" | "down" | "up"> = {
  ArrowRight: "next",
  ArrowLeft: "prev",
  ArrowDown: "down",
  ArrowUp: "up",
};

// null: the key is not the grid's; leave it alone.
export function gridKeyAction(e: KeyLike, ctx: GridKeyContext): GridKeyAction | null {
  if ((e.metaKey || e.ctrlKey) && (e.key === "a" || e.key === "A")) return { kind: "selectAll" };

  switch (e.key) {
    case "Escape":
      if (ctx.lightboxOpen) return null; // the lightbox closes itself
      if (ctx.openPhotoId !== null) return { kind: "closeDetail" };
      if (ctx.selectionSize > 0) return { kind: "clearSelection" };
      return null;
    case " ":
      if (ctx.openPhotoId === null) return null;
      return { kind: ctx.lightboxOpen ? "closeLightbox" : "openLightbox" };
    case "Enter":
      if (ctx.openPhotoId === null) return null;
      return { kind: "toggleSelect", photoId: ctx.openPhotoId };
  }

  const dir = ARROW_STEP[e.key];
  if (!dir || ctx.openPhotoId === null) return null;
  const at = ctx.visibleIds.indexOf(ctx.openPhotoId);
  if (at < 0) return null;
  const delta = { next: 1, prev: -1, down: ctx.columns, up: -ctx.columns }[dir];
  const to = Math.min(ctx.visibleIds.length - 1, Math.max(0, at + delta));
  return to === at ? { kind: "none" } : { kind: "step", photoId: ctx.visibleIds[to] };
}
