import { Fragment } from "react";
import { appStore, useAppStore } from "../../store/appStore";
import { breadcrumbPath } from "../../lib/folderTree";
import { modifierClickHint } from "../../lib/platformKeys";

export function Breadcrumb() {
  const folders = useAppStore((s) => s.folders);
  const selected = useAppStore((s) => s.selectedFolderIds);
  const ids = [...selected];

  if (ids.length === 0) return <div className="breadcrumb">All Photos</div>;

  if (ids.length === 1) {
    const path = breadcrumbPath(folders, ids[0]);
    return (
      <div className="breadcrumb">
        {path.map((f, i) => (
          <Fragment key={f.id}>
            {i > 0 && <span className="breadcrumb-sep">/</span>}
            <button type="button" className="breadcrumb-link" onClick={() => appStore.getState().selectFolder(f.id)}>
              {f.name}
            </button>
          </Fragment>
        ))}
      </div>
    );
  }

  const byId = new Map(folders.map((f) => [f.id, f.name]));
  const names = ids.map((id) => byId.get(id) ?? String(id));
  return <div className="breadcrumb">{`${names.join("  +  ")}  (${modifierClickHint()} to adjust)`}</div>;
}
