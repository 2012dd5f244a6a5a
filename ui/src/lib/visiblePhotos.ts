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

export const selectVisiblePhotos = memo(
  (s: Inputs) => [s.photos, s.folders, s.filters, s.selectedFolderIds, s.includeSubfolders, s.sort] as const,
  computeVisiblePhotos,
);

export const selectFolderScopedPhotos = memo(
  (s: Inputs) => [s.photos, s.folders, s.selectedFolderIds, s.includeSubfolders] as const,
  computeFolderScopedPhotos,
);
