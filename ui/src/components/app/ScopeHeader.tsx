import { useAppStore } from "../../store/appStore";
import { scopeName } from "../../lib/scopeName";

// The views over the photos in scope (checkup, statistics) name that scope in their title.
export function ScopeHeader({ view, count }: { view: string; count: number }) {
  const folders = useAppStore((s) => s.folders);
  const selectedFolderIds = useAppStore((s) => s.selectedFolderIds);
  return (
    <header className="view-header">
      <h1 className="view-title">
        {view} — {scopeName(folders, selectedFolderIds)}
      </h1>
      <span className="view-count mono">{count} photos</span>
    </header>
  );
}

export function NoPhotosInScope({ className }: { className: string }) {
  return (
    <section className={`main-view ${className}`}>
      <p className="view-empty">No photos match the current folder or filters.</p>
    </section>
  );
}
