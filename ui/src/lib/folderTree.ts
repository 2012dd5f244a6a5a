// Folder tree helpers over the flat `folders` list (each folder names its parent).
import type { Folder, Photo } from "../api/types";

// Children in `folders` order, keyed by parent id; the roots are the children of null.
export function childrenMap(folders: readonly Folder[]): Map<number | null, Folder[]> {
  const map = new Map<number | null, Folder[]>();
  for (const f of folders) {
    let list = map.get(f.parentId);
    if (!list) map.set(f.parentId, (list = []));
    list.push(f);
  }
  return map;
}

export function childrenOf(folders: readonly Folder[], parentId: number | null): Folder[] {
  return folders.filter((f) => f.parentId === parentId);
}

// Its own photos plus those of all descendants.
export function recursivePhotoCounts(folders: readonly Folder[], photos: readonly Photo[]): Map<number, number> {
  const own = new Map<number, number>();
  for (const p of photos) own.set(p.folderId, (own.get(p.folderId) ?? 0) + 1);
  const children = childrenMap(folders);
  const total = new Map<number, number>();
  const visit = (f: Folder, seen: Set<number>): number => {
    const known = total.get(f.id);
    if (known !== undefined) return known;
    if (seen.has(f.id)) return 0;
    seen.add(f.id);
    let n = own.get(f.id) ?? 0;
    for (const c of children.get(f.id) ?? []) n += visit(c, seen);
    total.set(f.id, n);
    return n;
  };
  for (const f of folders) visit(f, new Set());
  return total;
}

// The folder itself, then (with subfolders) each child's scope in turn, depth first.
export function scopeIds(folders: readonly Folder[], folderId: number, includeSubfolders: boolean): number[] {
  if (!includeSubfolders) return [folderId];
  const children = new Map<number, Folder[]>();
  for (const f of folders) {
    if (f.parentId === null) continue;
    let list = children.get(f.parentId);
    if (!list) children.set(f.parentId, (list = []));
    list.push(f);
  }
  const out: number[] = [];
  const seen = new Set<number>();
  const walk = (id: number) => {
    if (seen.has(id)) return;
    seen.add(id);
    out.push(id);
    for (const c of children.get(id) ?? []) walk(c.id);
  };
  walk(folderId);
  return out;
}

export function selectionScope(
  folders: readonly Folder[],
  selected: Iterable<number>,
  includeSubfolders: boolean,
): number[] {
  const out: number[] = [];
  for (const id of selected) out.push(...scopeIds(folders, id, includeSubfolders));
  return out;
}

// From the root down to the folder.
export function breadcrumbPath(folders: readonly Folder[], folderId: number): Folder[] {
  const byId = new Map(folders.map((f) => [f.id, f]));
  const path: Folder[] = [];
  const seen = new Set<number>();
  let f = byId.get(folderId);
  while (f && !seen.has(f.id)) {
    seen.add(f.id);
    path.unshift(f);
    f = f.parentId === null ? undefined : byId.get(f.parentId);
  }
  return path;
}
