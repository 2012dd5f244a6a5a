import { useMemo, type MouseEvent as ReactMouseEvent } from "react";
import type { Folder, Photo } from "../../api/types";
import { appStore, useAppStore } from "../../store/appStore";
import { plural, unsavedEditsLost } from "../../store/actions/shared";
import { childrenMap, recursivePhotoCounts } from "../../lib/folderTree";

export function removeFolderMessage(name: string, photoCount: number, dirtyCount: number): string {
  return (
    `This removes "${name}" and ${photoCount} photo${plural(photoCount)} from the catalog index only — ` +
    "files on disk are never touched. Re-import the folder any time to bring it back." +
    unsavedEditsLost(dirtyCount)
  );
}

// Photos of the folder and all its descendants, and how many of them carry unsaved edits.
function subtreeCounts(folders: readonly Folder[], photos: readonly Photo[], folderId: number) {
  const children = childrenMap(folders);
  const ids = new Set<number>();
  const walk = (id: number) => {
    if (ids.has(id)) return;
    ids.add(id);
    for (const c of children.get(id) ?? []) walk(c.id);
  };
  walk(folderId);
  let n = 0;
  let d = 0;
  for (const p of photos) {
    if (!ids.has(p.folderId)) continue;
    n++;
    if (p.dirty) d++;
  }
  return { n, d };
}

export function FolderPanel() {
  const collapsed = useAppStore((s) => s.folderPanelCollapsed);
  const folders = useAppStore((s) => s.folders);
  const photos = useAppStore((s) => s.photos);
  const includeSubfolders = useAppStore((s) => s.includeSubfolders);
  const noneSelected = useAppStore((s) => s.selectedFolderIds.size === 0);
  const importing = useAppStore((s) => !!s.importStatus?.active);
  const { setIncludeSubfolders, selectFolder, rescanLibrary, importFolder, openContextMenu } = appStore.getState();

  const children = useMemo(() => childrenMap(folders), [folders]);
  const counts = useMemo(() => recursivePhotoCounts(folders, photos), [folders, photos]);

  const allPhotosMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    openContextMenu(e.clientX, e.clientY, [{ label: "Rescan Library", onClick: () => void rescanLibrary() }]);
  };

  return (
    <aside className={`folder-panel${collapsed ? " collapsed" : ""}`} aria-hidden={collapsed}>
      <div className="folder-panel-head">
        <span className="section-title">FOLDERS</span>
        <label className="folder-include">
          <input type="checkbox" checked={includeSubfolders} onChange={(e) => setIncludeSubfolders(e.target.checked)} />
          include subfolders
        </label>
      </div>
      <div className="folder-tree" role="tree">
        <div
          role="treeitem"
          aria-selected={noneSelected}
          className={`folder-row all-photos${noneSelected ? " selected" : ""}`}
          style={{ paddingLeft: 6 }}
          onClick={() => selectFolder(null)}
          onContextMenu={allPhotosMenu}
        >
          <span className="folder-chevron hidden">▸</span>
          <span className="folder-name">All Photos</span>
          <span className="folder-count">{photos.length}</span>
        </div>
        {(children.get(null) ?? []).map((f) => (
          <FolderTreeNode key={f.id} folder={f} depth={0} childrenOf={children} counts={counts} />
        ))}
      </div>
      <div className="folder-actions">
        <button
          type="button"
          className="btn"
          title="Re-check imported folders for new, changed, or deleted files"
          disabled={importing}
          onClick={() => {
            if (!appStore.getState().importStatus?.active) void rescanLibrary();
          }}
        >
          ⟳ Rescan Library
        </button>
        <button type="button" className="btn" onClick={() => void importFolder()}>
          + Import Folder…
        </button>
      </div>
    </aside>
  );
}

interface NodeProps {
  folder: Folder;
  depth: number;
  childrenOf: Map<number | null, Folder[]>;
  counts: Map<number, number>;
}

export function FolderTreeNode({ folder, depth, childrenOf, counts }: NodeProps) {
  const id = folder.id;
  const expanded = useAppStore((s) => s.expandedFolderIds.has(id));
  const selected = useAppStore((s) => s.selectedFolderIds.has(id));
  const kids = childrenOf.get(id) ?? [];

  const onContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    const s = appStore.getState();
    const items = [{ label: "Rescan this folder", onClick: () => void s.rescanFolder(id, folder.name) }];
    if (folder.parentId === null) {
      items.push({
        label: "Remove folder…",
        onClick: () => {
          const now = appStore.getState();
          const { n, d } = subtreeCounts(now.folders, now.photos, id);
          now.openConfirmDialog({
            title: "Remove folder from catalog?",
            message: removeFolderMessage(folder.name, n, d),
            confirmLabel: "Remove folder",
            danger: true,
            onConfirm: () => appStore.getState().removeFolder(id),
          });
        },
      });
    }
    s.openContextMenu(e.clientX, e.clientY, items);
  };

  return (
    <>
      <div
        role="treeitem"
        aria-selected={selected}
        aria-expanded={kids.length > 0 ? expanded : undefined}
        className={`folder-row${selected ? " selected" : ""}${depth === 0 ? " root" : ""}`}
        style={{ paddingLeft: depth * 12 + 6 }}
        title={folder.path}
        onClick={(e) => appStore.getState().selectFolder(id, e.metaKey || e.ctrlKey)}
        onContextMenu={onContextMenu}
      >
        <span
          className={`folder-chevron${kids.length === 0 ? " hidden" : ""}`}
          onClick={(e) => {
            // an invisible chevron is just part of the row
            if (kids.length === 0) return;
            e.stopPropagation();
            appStore.getState().toggleFolderExpanded(id);
          }}
        >
          {expanded ? "▾" : "▸"}
        </span>
        <span className="folder-name">{folder.name}</span>
        <span className="folder-count">{counts.get(id) ?? 0}</span>
      </div>
      {expanded &&
        kids.map((c) => <FolderTreeNode key={c.id} folder={c} depth={depth + 1} childrenOf={childrenOf} counts={counts} />)}
    </>
  );
}
