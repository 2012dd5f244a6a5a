// The name of the photos in scope, shown in the checkup and statistics titles.
import type { Folder } from "../api/types";

export function scopeName(folders: readonly Folder[], selectedFolderIds: ReadonlySet<number>): string {
  if (selectedFolderIds.size === 0) return "All Photos";
  if (selectedFolderIds.size > 1) return `${selectedFolderIds.size} folders`;
  const [id] = selectedFolderIds;
  return folders.find((f) => f.id === id)?.name ?? "All Photos";
}
