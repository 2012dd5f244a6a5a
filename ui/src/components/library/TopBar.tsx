import { useAppStore } from "../../store/appStore";
import type { ViewName } from "../../store/types";
import { THUMBNAIL_MAX, THUMBNAIL_MIN } from "../../store/initialState";
import { plural } from "../../store/actions/shared";
import { shortcutHint } from "../../lib/platformKeys";

const VIEWS: { view: ViewName; label: string }[] = [
  { view: "library", label: "Library" },
  { view: "map", label: "Map" },
  { view: "compare", label: "Compare" },
  { view: "stats", label: "Stats" },
  { view: "checkup", label: "Checkup" },
];

export function TopBar() {
  const view = useAppStore((s) => s.view);
  const setView = useAppStore((s) => s.setView);
  const openCmdk = useAppStore((s) => s.openCmdk);
  return (
    <header className="top-bar">
      <div className="brand">
        Brack<span className="brand-accent">enfold</span>
      </div>
      <nav className="view-switch" aria-label="Views">
        {VIEWS.map((v) => (
          <button
            key={v.view}
            type="button"
            className={`view-switch-btn${view === v.view ? " active" : ""}`}
            aria-pressed={view === v.view}
            onClick={() => setView(v.view)}
          >
            {v.label}
          </button>
        ))}
      </nav>
      <ImportStatusPill />
      <SaveStatusPill />
      <div className="top-bar-spacer" />
      {view === "library" && <ThumbnailSizeControl />}
      <button type="button" className="palette-hint" onClick={openCmdk}>
        <span>Search or run a command…</span>
        <kbd>{shortcutHint("K")}</kbd>
      </button>
    </header>
  );
}

const BATCH_VERBS: Record<string, string> = {
  save: "Saving",
  export: "Exporting",
  discard: "Discarding",
  rename: "Renaming",
  undo: "Undoing",
};

export function ImportStatusPill() {
  const status = useAppStore((s) => s.importStatus);
  const batch = useAppStore((s) => s.batchStatus);
  if (!status?.active && batch) {
    return (
      <div className="pill import-pill batch-pill" role="status">
        <span className="spinner" aria-hidden="true" />
        {`${BATCH_VERBS[batch.task] ?? "Working"} ${batch.done}/${batch.total}…`}
      </div>
    );
  }
  if (!status?.active) return null;
  return (
    <div className="pill import-pill" role="status">
      <span className="spinner" aria-hidden="true" />
      {status.total > 0 ? `Importing ${status.scanned}/${status.total}…` : "Scanning folder…"}
    </div>
  );
}

export function SaveStatusPill() {
  const dirtyCount = useAppStore((s) => countDirty(s.photos));
  const saving = useAppStore((s) => s.saving);
  const saveAllDirty = useAppStore((s) => s.saveAllDirty);
  const discardAllDirty = useAppStore((s) => s.discardAllDirty);
  const openConfirmDialog = useAppStore((s) => s.openConfirmDialog);
  if (dirtyCount === 0) return null;
  const askDiscard = () =>
    openConfirmDialog({
      title: `Discard ${dirtyCount} unsaved photo${plural(dirtyCount)}?`,
      message:
        "Every pending edit will be thrown away and replaced with what's already on disk (the last save, or the original file if it was never saved). This can't be undone.",
      confirmLabel: "Discard changes",
      danger: true,
      onConfirm: discardAllDirty,
    });
  return (
    <div className="pill save-pill">
      <span className="dirty-dot" />
      <span>{dirtyCount} unsaved</span>
      <button type="button" className="pill-btn" disabled={saving} onClick={askDiscard}>
        Discard all
      </button>
      <button type="button" className="pill-btn pill-btn-save" disabled={saving} onClick={() => void saveAllDirty()}>
        {saving ? "Saving…" : "Save all"}
      </button>
    </div>
  );
}

// Kept outside the component so the selector is stable; the count only changes when photos do.
let lastPhotos: readonly { dirty: boolean }[] | null = null;
let lastCount = 0;
function countDirty(photos: readonly { dirty: boolean }[]): number {
  if (photos !== lastPhotos) {
    lastPhotos = photos;
    lastCount = photos.reduce((n, p) => (p.dirty ? n + 1 : n), 0);
  }
  return lastCount;
}

function ThumbnailSizeControl() {
  const size = useAppStore((s) => s.thumbnailSize);
  const setThumbnailSize = useAppStore((s) => s.setThumbnailSize);
  return (
    <label className="thumb-size" title="Thumbnail size">
      <span className="thumb-size-small" aria-hidden="true">
        ▦
      </span>
      <input
        type="range"
        min={THUMBNAIL_MIN}
        max={THUMBNAIL_MAX}
        step={4}
        value={size}
        aria-label="Thumbnail size"
        onChange={(e) => setThumbnailSize(Number(e.target.value))}
      />
      <span className="thumb-size-large" aria-hidden="true">
        ▦
      </span>
    </label>
  );
}
