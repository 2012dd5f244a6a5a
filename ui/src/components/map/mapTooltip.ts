// The tooltip of a map marker: an empty box until the pointer first rests on the marker, then
// the photo's thumbnail, or "No preview" when it cannot be had. Built lazily so that a map of
// many thousands of markers creates no element for a marker nobody points at.
import type { ThumbnailCache } from "../library/thumbnailCache";

export function lazyTooltipContent(cache: Pick<ThumbnailCache, "load">, photoId: number): () => HTMLElement {
  let box: HTMLElement | null = null;
  return () => {
    if (box) return box;
    const el = document.createElement("div");
    el.className = "map-pin-tooltip-box";
    box = el;
    cache.load(photoId).then(
      (url) => {
        const img = document.createElement("img");
        img.src = url;
        img.alt = "";
        img.draggable = false;
        el.replaceChildren(img);
      },
      () => {
        el.textContent = "No preview";
        el.classList.add("no-preview");
      },
    );
    return el;
  };
}
