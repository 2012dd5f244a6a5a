// The photo lists the views derive from the store, memoised on their inputs by identity so
// that a selector returns the same array until something it depends on changes.
import type { Photo } from "../api/types";
import type { AppData } from "../store/types";
import { filterPhotos } from "./photoFilter";
import { selectionScope } from "./folderTree";
import { sortPhotos } from "./photoSort";

type Inputs = Pick<AppData, "photos" | "folders" | "filters" | "selectedFolderIds" | "includeSubfolders" | "sort">;

export function computeFolderScope(s: Pick<Inputs, "folders" | "selectedFolderIds" | "includeSubfolders">): Set<number> | null {
  if (s.selectedFolderIds.size === 0) return null;
  return new Set(selectionScope(s.folders, s.selectedFolderIds, s.includeSubfolders));
}

export function computeVisiblePhotos(s: Inputs): Photo[] {
  return sortPhotos(filterPhotos(s.photos, s.filters, computeFolderScope(s)), s.sort);
}

export function computeFolderScopedPhotos(s: Pick<Inputs, "photos" | "folders" | "selectedFolderIds" | "includeSubfolders">): Photo[] {
  const scope = computeFolderScope(s);
  return scope ? s.photos.filter((p) => scope.has(p.folderId)) : s.photos;
}

function memo<S, K extends readonly unknown[], R>(keys: (s: S) => K, compute: (s: S) => R): (s: S) => R {
  let lastKeys: K | null = null;
  let last: R;
  return (s: S) => {
    const k = keys(s);
    if (lastKeys && k.length === lastKeys.length && k.every((v, i) => Object.is(v, lastKeys![i]))) return last;
    lastKeys = k;
    last = compute(s);
    return last;
  };
}

// The photos in the order of an earlier result, those it did not hold last. The sort is a total
// order (its tie-break ends with the id), so sorting this gives what sorting any order gives; an
// edit of many photos that moves few of them then sorts in about one pass, not n log n.
function inEarlierOrder(photos: Photo[], earlier: readonly Photo[]): Photo[] {
  const rank = new Map<number, number>();
  earlier.forEach((p, i) => rank.set(p.id, i));
  const placed: (Photo | undefined)[] = new Array(earlier.length);
  const rest: Photo[] = [];
  for (const p of photos) {
    const i = rank.get(p.id);
    if (i === undefined) rest.push(p);
    else placed[i] = p;
  }
  const out: Photo[] = [];
  for (const p of placed) if (p) out.push(p);
  return out.concat(rest);
}

let lastVisible: { sort: Inputs["sort"]; photos: Photo[] } | null = null;

export const selectVisiblePhotos = memo(
  (s: Inputs) => [s.photos, s.folders, s.filters, s.selectedFolderIds, s.includeSubfolders, s.sort] as const,
  (s: Inputs) => {
    const filtered = filterPhotos(s.photos, s.filters, computeFolderScope(s));
    const start = lastVisible && lastVisible.sort === s.sort ? inEarlierOrder(filtered, lastVisible.photos) : filtered;
    const photos = sortPhotos(start, s.sort);
    lastVisible = { sort: s.sort, photos };
    return photos;
  },
);

export const selectFolderScopedPhotos = memo(
  (s: Inputs) => [s.photos, s.folders, s.selectedFolderIds, s.includeSubfolders] as const,
  computeFolderScopedPhotos,
);
