// The photos an export-type tool works on: the selection in the current sort, or else the
// photos the library shows.
import type { Photo } from "../api/types";
import { sortPhotos } from "../lib/photoSort";
import { selectVisiblePhotos } from "../lib/visiblePhotos";
import type { AppData } from "./types";

export function actionTargets(
  s: Pick<AppData, "photos" | "folders" | "filters" | "selectedFolderIds" | "includeSubfolders" | "sort" | "selectedIds">,
): Photo[] {
  if (s.selectedIds.size > 0) return sortPhotos(s.photos.filter((p) => s.selectedIds.has(p.id)), s.sort);
  return selectVisiblePhotos(s);
}
