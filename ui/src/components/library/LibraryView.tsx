import { appStore, useAppStore } from "../../store/appStore";
import { selectVisiblePhotos } from "../../lib/visiblePhotos";
import { Breadcrumb } from "./Breadcrumb";
import { FilterBar } from "./FilterBar";
import { PhotoGrid } from "./PhotoGrid";
import { PinnedStrip } from "./PinnedStrip";
import { ReferenceBanner } from "./ReferenceBanner";

export function LibraryView() {
  const loading = useAppStore((s) => s.catalogLoading);
  const total = useAppStore((s) => s.photos.length);
  const visible = useAppStore(selectVisiblePhotos);
  const hasSelection = useAppStore((s) => s.selectedIds.size > 0);
  const title = useAppStore((s) => {
    if (s.selectedFolderIds.size !== 1) return "Library";
    const [id] = s.selectedFolderIds;
    return s.folders.find((f) => f.id === id)?.name ?? "Library";
  });

  if (!loading && total === 0) {
    return (
      <section className="library-view library-empty">
        <p>No photos imported yet.</p>
        <button type="button" className="btn-link" onClick={() => void appStore.getState().importFolder()}>
          + Import Folder…
        </button>
      </section>
    );
  }

  return (
    <section className="library-view">
      <header className="library-header">
        <div className="library-heading">
          <Breadcrumb />
          <h1 className="view-title">{title}</h1>
        </div>
        <div className="library-counts">
          <span className="mono">
            {visible.length} of {total} photos
          </span>
          {visible.length > 0 && (
            <button
              type="button"
              className="btn-link"
              onClick={() => appStore.getState().selectAll(selectVisiblePhotos(appStore.getState()).map((p) => p.id))}
            >
              Select all
            </button>
          )}
          {hasSelection && (
            <>
              <span className="library-sep">·</span>
              <button type="button" className="btn-link" onClick={() => appStore.getState().clearSelection()}>
                Select none
              </button>
            </>
          )}
        </div>
      </header>
      <PinnedStrip />
      <ReferenceBanner />
      <FilterBar />
      <PhotoGrid photos={visible} />
    </section>
  );
}
